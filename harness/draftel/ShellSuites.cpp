// The basic suite and the suites the plug-in shell calls: access, plug-ins, notifier, context
// and the dialog manager (string lists, alerts, about boxes).

#include "Host.h"
#include "HostSuites.h"
#include "Utf8.h"

#include <cstring>

namespace draftel {

// Fills table slots that have no implementation here, so a plug-in calling one gets an error code
// instead of jumping through a null pointer. It stands outside the unnamed namespace because
// StringSuites.cpp uses it too.
ASErr Unimplemented() {
    return kUnimplementedErr;
}

namespace {

// Looked up on every call, since the table entries are plain functions with no host argument. The
// result can be null, so an entry has to test it before use.
Host* H() {
    return Host::current();
}

// With no host the call ends before *suite is touched, so the caller's pointer keeps its old
// value; the catalog itself stores null on a refusal.
ASErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    if (!H())
        return kCantHappenErr;
    return H()->suites().acquire(name, version, suite);
}

ASErr ReleaseSuite(const char* name, int32_t version) {
    if (!H())
        return kCantHappenErr;
    return H()->suites().release(name, version);
}

// A request for 0 bytes still gets a block of its own, so a null result can only mean refusal and
// is reported as kOutOfMemoryErr.
ASErr AllocateBlock(size_t size, void** block) {
    if (!H() || !block)
        return kBadParameterErr;
    *block = H()->memory().allocate(size);
    return *block ? kNoErr : kOutOfMemoryErr;
}

ASErr FreeBlock(void* block) {
    if (!H())
        return kCantHappenErr;
    H()->memory().release(block);
    return kNoErr;
}

ASErr AcquireAccess(HXPlugin* ref, HXAccessRef* access) {
    // Testing H() first keeps the lookup off a missing host. No host and an unknown reference then
    // both show up as a null plug-in, so one test below covers them.
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin || !access)
        return kBadParameterErr;
    *access = H()->newAccess(*plugin);
    return kNoErr;
}

ASErr ReleaseAccess(HXAccessRef access) {
    // && binds tighter than ?:, so a missing host and a handle that destroyAccess turns down both
    // give kBadParameterErr.
    return H() && H()->destroyAccess(access) ? kNoErr : kBadParameterErr;
}

ASErr SetPluginName(HXPlugin* ref, const char* name) {
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin || !name)
        return kBadParameterErr;
    plugin->setName(name);
    return kNoErr;
}

ASErr AddNotifier(HXPlugin* ref, const char* name, const char* type, DTNotifierHandle* notifier) {
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin || !name || !type)
        return kBadParameterErr;
    DTNotifierHandle made = H()->addNotifier(*plugin, name, type);
    // The handle is optional: the notifier has been added even when the caller passes null here.
    if (notifier)
        *notifier = made;
    return kNoErr;
}

ASErr PushAppContext(HXPlugin* ref, DTAppContextHandle* context) {
    // The reference only has to belong to a plug-in; pushContext is not told which one asked.
    if (!H() || !H()->plugin(ref) || !context)
        return kBadParameterErr;
    *context = H()->pushContext();
    return kNoErr;
}

ASErr PopAppContext(DTAppContextHandle context) {
    return H() && H()->popContext(context) ? kNoErr : kBadParameterErr;
}

ASErr GetIndString(HXPlugin* ref, int32_t listID, int32_t index, char* buffer, int32_t bufferSize) {
    if (!buffer || bufferSize <= 0)
        return kBadParameterErr;
    // Emptied before any lookup, so a caller that ignores the error code reads an empty string and
    // not stale bytes. The size test above guarantees room for this one byte.
    buffer[0] = '\0';
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin)
        return kBadParameterErr;
    const StringList* list = plugin->stringLists().find(listID);
    const std::string* entry = list ? list->entry(index) : nullptr;
    if (!entry)
        return kResourceNotFoundErr;
    // One byte is kept back for the terminator, and the cut never splits a character. With
    // bufferSize 3, the three-byte entry "né" has a limit of 2, which falls inside "é", so the
    // buffer gets "n". A shortened entry still returns kNoErr.
    std::string cut = CutUtf8(*entry, static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return kNoErr;
}

ASErr ErrorAlert(const char* text) {
    if (!H() || !text)
        return kBadParameterErr;
    H()->recordAlert(text);
    return kNoErr;
}

ASErr AboutBox(HXPlugin* ref, const char* first, const char* second) {
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin)
        return kBadParameterErr;
    H()->recordAboutBox(*plugin, first ? first : "", second ? second : "");
    return kNoErr;
}

HXBasicSuite MakeBasic() {
    // The empty braces zero the whole table, so a slot missed below is null and not garbage.
    HXBasicSuite s = {};
    s.AcquireSuite = AcquireSuite;
    s.ReleaseSuite = ReleaseSuite;
    s.reserved2 = Unimplemented;
    s.AllocateBlock = AllocateBlock;
    s.FreeBlock = FreeBlock;
    return s;
}

QLXBasicSuite MakeDialogs() {
    QLXBasicSuite s = {};
    s.GetIndString = GetIndString;
    FillUnused(s.reserved1_2);
    s.ErrorAlert = ErrorAlert;
    FillUnused(s.reserved4_30);
    s.AboutBox = AboutBox;
    return s;
}

HXPluginsSuite MakePlugins() {
    HXPluginsSuite s = {};
    FillUnused(s.reserved0_22);
    s.SetPluginName = SetPluginName;
    return s;
}

const HXBasicSuite kBasic = MakeBasic();
const HXAccessSuite kAccess = {AcquireAccess, ReleaseAccess};
const HXPluginsSuite kPlugins = MakePlugins();
const DTNotifierSuite kNotifier = {AddNotifier};
const DTContextSuite kContext = {Unimplemented, PushAppContext, PopAppContext};
const QLXBasicSuite kDialogs = MakeDialogs();

} // namespace

// The basic suite is handed out directly and not offered in the catalog: AcquireSuite is one of
// its entries, so a plug-in needs this table before it can acquire anything by name.
const HXBasicSuite* BasicSuiteTable() {
    return &kBasic;
}

void OfferShellSuites(SuiteCatalog& catalog) {
    catalog.offer(kHXAccessSuite, kHXAccessSuiteVersion, &kAccess);
    catalog.offer(kHXPluginsSuite, kHXPluginsSuiteVersion, &kPlugins);
    catalog.offer(kDTNotifierSuite, kDTNotifierSuiteVersion, &kNotifier);
    catalog.offer(kDTContextSuite, kDTContextSuiteVersion, &kContext);
    // The dialog manager is offered in both versions plug-ins ask for; they share one layout.
    catalog.offer(kQLXBasicSuite, kQLXBasicSuiteVersion, &kDialogs);
    // Each version is a separate key in the catalog, so a plug-in must release the dialog suite
    // under the version it acquired, although both lead to the same table.
    catalog.offer(kQLXBasicSuite, kQLXBasicSuiteVersion11, &kDialogs);
}

} // namespace draftel
