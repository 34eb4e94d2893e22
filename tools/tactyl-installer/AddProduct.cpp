#include "AddProduct.h"

#include "ToolMessages.h"

#include "ProductDb.h"
#include "installer/Installer.h"

namespace {

// The leading :: is needed: an unqualified call would find this one-argument overload and not
// compile.
int fail(const std::string& message) {
    return ::fail("add-product", message);
}

// lookUp finds `name` in the hook library with the type of its declaration.
template <typename Function>
bool lookUp(const orvex::installer::HookLibrary& hook, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(hook.symbol(name));
    return function != nullptr;
}

} // namespace

bool isProductId(const std::string& id) {
    static const char kForm[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (id.size() != sizeof(kForm) - 1)
        return false;
    for (std::string::size_type i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (kForm[i] == 'X' ? !hexDigit : c != kForm[i])
            return false;
    }
    return true;
}

int addProduct(const std::string& payloadID, const std::string& installDir,
               const std::string& hookPath) {
    orvex::installer::HookLibrary hook;
    std::string error;
    if (!hook.load(hookPath, error))
        return failToLoadHook(hookPath, error);
    // decltype takes only the type from the declaration, so these functions need not be linked in.
    decltype(pdbOpenSession)* openSession = nullptr;
    decltype(pdbCloseSession)* closeSession = nullptr;
    decltype(pdbAddPayload)* addPayload = nullptr;
    decltype(pdbSetPayloadData)* setPayloadData = nullptr;
    decltype(pdbSetInstallState)* setInstallState = nullptr;
    if (!lookUp(hook, "pdbOpenSession", openSession) ||
        !lookUp(hook, "pdbCloseSession", closeSession) ||
        !lookUp(hook, "pdbAddPayload", addPayload) ||
        !lookUp(hook, "pdbSetPayloadData", setPayloadData) ||
        !lookUp(hook, "pdbSetInstallState", setInstallState))
        return fail(hookPath + ": the product database functions are missing");

    CapsSession* session = nullptr;
    int result = openSession(&session);
    if (result != 0 || !session)
        return fail("cannot open the product database (result " + std::to_string(result) + ")");
    // The installer knows more about its products; the hook reads only the identifier, the
    // install state and the install folder.
    const char* id = payloadID.c_str();
    result = addPayload(session, id, "Orvex", id, "1.0", "", nullptr, nullptr);
    // Names the last call made; if pdbSetPayloadData returns 5, the message reads
    // "pdbSetPayloadData failed (result 5)".
    std::string step = "pdbAddPayload";
    if (result == 0) {
        result = setPayloadData(session, id, 0, "INSTALLDIR", installDir.c_str());
        step = "pdbSetPayloadData";
    }
    if (result == 0) {
        result = setInstallState(session, id, 2);
        step = "pdbSetInstallState";
    }
    // Closes the session after a failed step too, keeping its result apart so that the step's
    // failure is reported first.
    const int closed = closeSession(session);
    if (result != 0)
        return fail(step + " failed (result " + std::to_string(result) + ")");
    if (closed != 0)
        return fail("closing the product database failed (result " + std::to_string(closed) + ")");
    return 0;
}
