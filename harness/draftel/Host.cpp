/*
 * Runs plug-ins inside one host object: loads them, sends them messages and owns what they reach
 * through opaque handles. The message helpers here all end in send, which fills the common header
 * before delivery. While a message is handled, the plug-in may call suite functions, which find
 * their way back through the current host. Strings, paths, blocks and art sets live in maps keyed
 * by their own address, so a handle is looked up rather than trusted. Destruction shuts plug-ins
 * down while the host is still current, then frees the remaining references.
 */
#include "Host.h"

#include "HostSuites.h"

#include <algorithm>
#include <cstring>

namespace draftel {

namespace {

// Suite functions are plain functions without a context argument, so they reach the host through
// this pointer. The constructor sets it and the destructor clears it.
Host* gCurrent = nullptr;

// AnyMessage is large enough, and aligned enough, for every message record.
union AnyMessage {
    HXMessageData header;
    DTFileFormatMessage fileFormat;
    DTNotifierMessage notifier;
    HXPropertiesMessage properties;
    DTLiveEffectMessage liveEffect;
    DTToolMessage tool;
    DTWorkspaceMessage workspace;
    char bytes[512];
};

template <typename Handle, typename Map>
Handle Insert(Map& map, typename Map::mapped_type object) {
    // The address is read before the move, which empties `object`. Moving the unique_ptr does not
    // move what it points to, so the key stays the object's address.
    void* key = object.get();
    map.emplace(key, std::move(object));
    return reinterpret_cast<Handle>(key);
}

// An unknown or null handle gives null. The const of the map does not extend to the objects behind
// its unique_ptrs, so const methods of Host can still hand out strings that may be changed.
template <typename Map>
auto Lookup(const Map& map, const void* key) -> decltype(map.begin()->second.get()) {
    auto found = map.find(const_cast<void*>(key));
    return found == map.end() ? nullptr : found->second.get();
}

} // namespace

Host::Host() {
    if (gCurrent)
        throw HostError("only one Host may exist at a time");
    gCurrent = this;
    OfferShellSuites(fSuites);
    OfferStringSuites(fSuites);
    OfferFilePathSuite(fSuites);
    OfferFileFormatSuites(fSuites);
    OfferArtSuites(fSuites);
    OfferIdleSuites(fSuites);
    // Built after gCurrent is set, so an importer factory that asks for Host::current() gets this
    // host.
    fFormats = std::make_unique<FileFormatRegistry>(*this);
}

Host::~Host() {
    for (auto& plugin : fPlugins) {
        try {
            // Non-null globals mark a plug-in that still has state to give up. Shutdown runs the
            // plug-in's own code, so an unloaded one must be reloaded first.
            if (plugin->globals) {
                if (!plugin->isLoaded())
                    (void)reload(*plugin);
                (void)shutdown(*plugin);
            }
        } catch (const HostError&) {
            // A bundle that vanished cannot be shut down; its object is left as it is.
        }
    }
    fPlugins.clear();
    // newAccess released these one-byte blocks from their unique_ptr, so they are deleted by hand.
    // Only the keys are touched: the plug-in pointers beside them may already dangle.
    for (auto& access : fAccess)
        delete static_cast<char*>(access.first);
    gCurrent = nullptr;
}

Host* Host::current() {
    return gCurrent;
}

const HXBasicSuite* Host::basicSuite() const {
    return BasicSuiteTable();
}

// Only creates the plug-in object; the startup message is a separate call. The reference stays
// valid as further plug-ins are loaded, since each lives in its own allocation.
LoadedPlugin& Host::load(const std::string& bundle) {
    fPlugins.push_back(std::make_unique<LoadedPlugin>(bundle));
    return *fPlugins.back();
}

HostPlugin* Host::plugin(HXPlugin* ref) const {
    for (const auto& plugin : fPlugins) {
        if (plugin->ref() == ref)
            return plugin.get();
    }
    // Built-in importer plug-ins are not in fPlugins. They are found through the formats they own,
    // so one whose formats have been removed is no longer found.
    for (FileFormat* format : fFormats->formats()) {
        if (format->owner && format->owner->ref() == ref)
            return format->owner;
    }
    return nullptr;
}

std::vector<LoadedPlugin*> Host::plugins() const {
    std::vector<LoadedPlugin*> all;
    for (const auto& plugin : fPlugins)
        all.push_back(plugin.get());
    return all;
}

// Every record passed here must begin with HXMessageData, because the header is written through a
// cast. It is rewritten on each send, so the plug-in sees its present globals whatever the caller
// left there.
ASErr Host::send(HostPlugin& plugin, const char* caller, const char* selector, void* message) {
    auto* header = static_cast<HXMessageData*>(message);
    header->checkWord = kHXMessageCheckWord;
    header->self = plugin.ref();
    header->globals = plugin.globals;
    header->basic = basicSuite();
    return plugin.deliver(caller, selector, message);
}

ASErr Host::sendBlank(HostPlugin& plugin, const char* caller, const char* selector) {
    AnyMessage message;
    // Zeroes the whole union, so whichever record the receiver takes the message for, the fields
    // after the header read as zero or null.
    std::memset(&message, 0, sizeof(message));
    return send(plugin, caller, selector, &message);
}

ASErr Host::startup(HostPlugin& plugin) {
    HXInterfaceMessage message = {};
    return send(plugin, kHXInterfaceCaller, kHXInterfaceStartupSelector, &message);
}

ASErr Host::shutdown(HostPlugin& plugin) {
    HXInterfaceMessage message = {};
    ASErr result = send(plugin, kHXInterfaceCaller, kHXInterfaceShutdownSelector, &message);
    // Notifiers hold a bare pointer to their plug-in, so they go even when shutdown reports an
    // error; a later notify would otherwise send to a plug-in that has been shut down. This
    // follows the message so that ones added during shutdown go too.
    fNotifiers.erase(std::remove_if(fNotifiers.begin(), fNotifiers.end(),
                                    [&plugin](const auto& n) { return n->plugin == &plugin; }),
                     fNotifiers.end());
    return result;
}

ASErr Host::about(HostPlugin& plugin) {
    HXInterfaceMessage message = {};
    return send(plugin, kHXInterfaceCaller, kHXInterfaceAboutSelector, &message);
}

ASErr Host::purge(HostPlugin& plugin) {
    HXPurgeCacheMessage message = {};
    return send(plugin, kHXCacheCaller, kHXPurgeCacheSelector, &message);
}

ASErr Host::unload(LoadedPlugin& plugin) {
    HXAccessMessage message = {};
    // The message goes out while the code is still open, as the plug-in itself must handle it. The
    // code is then closed whatever it answered.
    ASErr result = send(plugin, kHXAccessCaller, kHXAccessUnloadSelector, &message);
    plugin.closeCode();
    return result;
}

ASErr Host::reload(LoadedPlugin& plugin) {
    // The reverse order of unload: the code must be open before it can receive the reload message.
    plugin.openCode();
    HXAccessMessage message = {};
    return send(plugin, kHXAccessCaller, kHXAccessReloadSelector, &message);
}

// An error does not stop the round: answers of 0, 5 and 7 reach all three subscribers and return
// 5. A notifier added by a handler is first called in the next round.
ASErr Host::notify(const std::string& type) {
    ASErr first = kNoErr;
    // A handler may subscribe again while it runs; walk a copy.
    std::vector<Notifier*> subscribers;
    for (const auto& notifier : fNotifiers) {
        if (notifier->type == type)
            subscribers.push_back(notifier.get());
    }
    for (Notifier* notifier : subscribers) {
        DTNotifierMessage message = {};
        message.notifier = reinterpret_cast<DTNotifierHandle>(notifier);
        message.type = notifier->type.c_str();
        ASErr result =
            send(*notifier->plugin, kDTNotifierCaller, kDTNotifierNotifySelector, &message);
        if (result && !first)
            first = result;
    }
    return first;
}

// The path reference lives only for this one delivery, so a plug-in that needs the path afterwards
// must copy it while handling the message.
ASErr Host::sendFileFormat(HostPlugin& plugin, const char* selector, DTFileFormatHandle format,
                           const std::string& path, int32_t options) {
    DTFileFormatMessage message = {};
    message.fileFormat = format;
    message.option = options;
    message.filePath = newPath(path);
    FillPlatformSpec(path, message.spec);
    ASErr result = send(plugin, kDTFileFormatCaller, selector, &message);
    destroyPath(message.filePath);
    return result;
}

// The new document becomes the current one, which is what importers read into; earlier documents
// remain owned by the host.
Document& Host::newDocument(const std::string& name) {
    fDocuments.push_back(std::make_unique<Document>(name));
    fCurrent = fDocuments.back().get();
    return *fCurrent;
}

std::u32string* Host::stringOf(DTUnicodeStringRef ref) const {
    return Lookup(fStrings, ref);
}

DTUnicodeStringRef Host::newString(std::u32string text) {
    return Insert<DTUnicodeStringRef>(fStrings, std::make_unique<std::u32string>(std::move(text)));
}

void Host::destroyString(DTUnicodeStringRef ref) {
    fStrings.erase(ref);
}

const std::string* Host::pathOf(DTFilePathRef ref) const {
    return Lookup(fPaths, ref);
}

DTFilePathRef Host::newPath(std::string path) {
    return Insert<DTFilePathRef>(fPaths, std::make_unique<std::string>(std::move(path)));
}

void Host::destroyPath(DTFilePathRef ref) {
    fPaths.erase(ref);
}

void* Host::newBlock(size_t size) {
    // A request for 0 bytes still gets one, so that every block has an address of its own. The
    // trailing parentheses zero the memory.
    return Insert<void*>(fBlocks, std::unique_ptr<char[]>(new char[size == 0 ? 1 : size]()));
}

bool Host::destroyBlock(void* block) {
    // True only for a block that newBlock made and that is still held, so destroying one twice
    // gives false the second time.
    return fBlocks.erase(block) == 1;
}

std::vector<ArtObject*>* Host::artSetOf(DTArtSetHandle set) const {
    return Lookup(fArtSets, set);
}

DTArtSetHandle Host::newArtSet() {
    ++fArtSetsMade;
    return Insert<DTArtSetHandle>(fArtSets, std::make_unique<std::vector<ArtObject*>>());
}

// The set holds only pointers, so erasing it does not delete the art objects in it.
void Host::destroyArtSet(DTArtSetHandle set) {
    fArtSets.erase(set);
    // A pass of embedding lasts while a plug-in holds art sets: the files it read may change
    // or go once they are all disposed of.
    if (fArtSets.empty())
        for (const auto& document : fDocuments)
            document->endEmbedding();
}

HXAccessRef Host::newAccess(HostPlugin& plugin) {
    // Each reference is a distinct one-byte block whose address is its identity.
    auto key = std::make_unique<char>();
    // Ownership passes to fAccess as a bare pointer; destroyAccess or the destructor must delete
    // it.
    void* ref = key.release();
    fAccess.emplace(ref, &plugin);
    ++plugin.accessReferences;
    return static_cast<HXAccessRef>(ref);
}

bool Host::destroyAccess(HXAccessRef access) {
    auto found = fAccess.find(access);
    if (found == fAccess.end())
        return false;
    // Balances the increment in newAccess, so accessReferences tells how many references a plug-in
    // has not given back.
    --found->second->accessReferences;
    delete static_cast<char*>(found->first);
    fAccess.erase(found);
    return true;
}

DTNotifierHandle Host::addNotifier(HostPlugin& plugin, const std::string& name,
                                   const std::string& type) {
    fNotifiers.push_back(std::make_unique<Notifier>(Notifier{&plugin, name, type}));
    // The handle is the address of the Notifier; notify puts the same value into its message, so a
    // plug-in can tell which subscription fired.
    return reinterpret_cast<DTNotifierHandle>(fNotifiers.back().get());
}

DTAppContextHandle Host::pushContext() {
    ++fContextDepth;
    // The handle is the new depth itself, so the first context is 1 and a valid handle is not
    // null.
    return reinterpret_cast<DTAppContextHandle>(fContextDepth);
}

bool Host::popContext(DTAppContextHandle context) {
    // Contexts close strictly from the innermost: at depth 2 handle 1 is refused, and handle 2
    // brings the depth back to 1.
    if (fContextDepth == 0 || reinterpret_cast<size_t>(context) != fContextDepth)
        return false;
    --fContextDepth;
    return true;
}

void Host::recordAlert(const std::string& text) {
    // Stored before the callback runs, so onAlert already finds this text in the list.
    fAlerts.push_back(text);
    if (onAlert)
        onAlert(text);
}

void Host::recordAboutBox(HostPlugin& plugin, const std::string& first, const std::string& second) {
    fAboutBoxes.push_back(AboutBox{plugin.name(), first, second});
}

} // namespace draftel
