#ifndef DRAFTEL_HOST_H
#define DRAFTEL_HOST_H

#include "Document.h"
#include "FileFormatRegistry.h"
#include "HostPlugin.h"
#include "SuiteCatalog.h"
#include "sdk/DraftelSuites.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace draftel {

// AboutBox records one about box that a plug-in showed.
struct AboutBox {
    std::string plugin;
    std::string first;
    std::string second;
};

// Notifier is one subscription of a plug-in to a notification type.
struct Notifier {
    HostPlugin* plugin;
    std::string name;
    std::string type;
};

// Host is the stand-in for the application Draftel: it offers the seventeen suites the plug-ins
// use (and the basic suite in every message header), loads plug-in bundles and sends them
// messages, keeps documents, a file-format registry with its own importers, and records the
// alerts and about boxes plug-ins show. One Host exists at a time (the suites' functions find it
// through current()); tests use its knobs to refuse suites and memory.
class Host {
public:
    // Host starts with no plug-in, no document and every registered importer; HostError when
    // another Host exists.
    Host();

    // ~Host shuts down every started plug-in (reloading its code first when it was unloaded)
    // and unloads them.
    ~Host();

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // current returns the Host that exists, or null.
    static Host* current();

    // --- plug-ins -----------------------------------------------------------------------------

    // load opens the bundle folder `bundle` (its Contents/Linux/*.so, resolving PluginMain) and
    // returns the plug-in; HostError when that fails. Nothing is sent yet.
    LoadedPlugin& load(const std::string& bundle);

    // startup, shutdown and about send "HX Interface" with "Startup", "Shutdown" and "About".
    ASErr startup(HostPlugin& plugin);
    ASErr shutdown(HostPlugin& plugin);
    ASErr about(HostPlugin& plugin);

    // purge sends "HX Cache"/"Plug-in Purge".
    ASErr purge(HostPlugin& plugin);

    // unload sends "HX Access"/"Unload" and closes the plug-in's code; the plug-in's object
    // stays in its globals pointer. Unlike the real host this stand-in also unloads a plug-in
    // that holds an access reference (see HostPlugin::accessReferences), so that tests can
    // drive the cycle.
    ASErr unload(LoadedPlugin& plugin);

    // reload opens the code again and sends "HX Access"/"Reload".
    ASErr reload(LoadedPlugin& plugin);

    // send fills the header of `message` for `plugin` and delivers it; `message` must start
    // with an HXMessageData and be as large as the record the caller/selector pair names.
    ASErr send(HostPlugin& plugin, const char* caller, const char* selector, void* message);

    // sendBlank sends a zeroed record large enough for any message.
    ASErr sendBlank(HostPlugin& plugin, const char* caller, const char* selector);

    // notify sends "DT Notifier"/"DT Notify" with notifier type `type` to every subscriber, in
    // subscription order, and returns the first non-zero result.
    ASErr notify(const std::string& type);

    // sendFileFormat sends "DT File Format" with `selector` for the file at local `path`, with
    // the format handle and option flags given.
    ASErr sendFileFormat(HostPlugin& plugin, const char* selector, DTFileFormatHandle format,
                         const std::string& path, int32_t options);

    // plugin returns the plug-in behind a reference, or null when there is none.
    HostPlugin* plugin(HXPlugin* ref) const;

    // plugins returns the loaded plug-ins in load order.
    std::vector<LoadedPlugin*> plugins() const;

    // notifiers returns every subscription.
    const std::vector<std::unique_ptr<Notifier>>& notifiers() const { return fNotifiers; }

    // --- documents and formats ---------------------------------------------------------------

    // newDocument opens a new empty document and makes it current.
    Document& newDocument(const std::string& name);

    // currentDocument returns the current document, or null.
    Document* currentDocument() const { return fCurrent; }

    // formats returns the file-format registry.
    FileFormatRegistry& formats() { return *fFormats; }

    // failEmbedding makes every embedding of a placed object fail with `code` (0 restores it).
    void failEmbedding(ASErr code) { fEmbedFailure = code; }
    ASErr embedFailure() const { return fEmbedFailure; }

    // limitEmbedding caps what a document's objects carry by embedding at `bytes`, every copy
    // of an image placed many times counted (the spool holds it once); an embedding that would
    // go beyond fails. Without a cap a document carries what its spool's file system could hold
    // (Spool::room).
    void limitEmbedding(std::uint64_t bytes) { fEmbedLimit = bytes; }
    std::uint64_t embedLimit() const { return fEmbedLimit; }

    // --- what plug-ins showed ----------------------------------------------------------------

    // alerts lists the texts of the error alerts shown, in order.
    const std::vector<std::string>& alerts() const { return fAlerts; }

    // aboutBoxes lists the about boxes shown, in order.
    const std::vector<AboutBox>& aboutBoxes() const { return fAboutBoxes; }

    // onAlert, when set, is called with every alert text as it is shown.
    std::function<void(const std::string&)> onAlert;

    // --- knobs and counters ------------------------------------------------------------------

    // suites returns the suite catalogue (refusals, acquisition counts).
    SuiteCatalog& suites() { return fSuites; }

    // memory returns the basic suite's allocator (refusals, block counts).
    HostMemory& memory() { return fMemory; }

    // basicSuite returns the basic suite put into every message header.
    const HXBasicSuite* basicSuite() const;

    // liveStrings, livePaths, liveBlocks, liveArtSets and liveAccessReferences count the host
    // objects that plug-ins hold now; contextDepth the pushed application contexts.
    size_t liveStrings() const { return fStrings.size(); }
    size_t livePaths() const { return fPaths.size(); }
    size_t liveBlocks() const { return fBlocks.size(); }
    size_t liveArtSets() const { return fArtSets.size(); }
    // artSetsMade counts the art sets plug-ins have created since the host started.
    size_t artSetsMade() const { return fArtSetsMade; }
    size_t liveAccessReferences() const { return fAccess.size(); }
    size_t contextDepth() const { return fContextDepth; }

    // --- used by the suites ------------------------------------------------------------------

    // String, path, block, art-set and access objects that the suites hand out. Each returns
    // null for a reference that is not live.
    std::u32string* stringOf(DTUnicodeStringRef ref) const;
    DTUnicodeStringRef newString(std::u32string text);
    void destroyString(DTUnicodeStringRef ref);
    const std::string* pathOf(DTFilePathRef ref) const;
    DTFilePathRef newPath(std::string path);
    void destroyPath(DTFilePathRef ref);
    void* newBlock(size_t size);
    bool destroyBlock(void* block);
    std::vector<ArtObject*>* artSetOf(DTArtSetHandle set) const;
    DTArtSetHandle newArtSet();
    void destroyArtSet(DTArtSetHandle set);
    HXAccessRef newAccess(HostPlugin& plugin);
    bool destroyAccess(HXAccessRef access);
    DTNotifierHandle addNotifier(HostPlugin& plugin, const std::string& name,
                                 const std::string& type);
    // pushContext enters one more application context and returns its handle; popContext
    // leaves the innermost one and is false (changing nothing) for any other handle.
    DTAppContextHandle pushContext();
    bool popContext(DTAppContextHandle context);
    // recordAlert keeps an alert text for alerts() and passes it to onAlert when set.
    void recordAlert(const std::string& text);
    // recordAboutBox keeps the two texts of an about box shown for `plugin`, for aboutBoxes().
    void recordAboutBox(HostPlugin& plugin, const std::string& first, const std::string& second);

private:
    SuiteCatalog fSuites;
    HostMemory fMemory;
    std::vector<std::unique_ptr<LoadedPlugin>> fPlugins;
    std::unique_ptr<FileFormatRegistry> fFormats;
    std::vector<std::unique_ptr<Document>> fDocuments;
    Document* fCurrent = nullptr;
    ASErr fEmbedFailure = kNoErr;
    std::uint64_t fEmbedLimit = UINT64_MAX;
    std::vector<std::string> fAlerts;
    std::vector<AboutBox> fAboutBoxes;
    std::vector<std::unique_ptr<Notifier>> fNotifiers;
    std::map<void*, std::unique_ptr<std::u32string>> fStrings;
    std::map<void*, std::unique_ptr<std::string>> fPaths;
    std::map<void*, std::unique_ptr<char[]>> fBlocks;
    std::map<void*, std::unique_ptr<std::vector<ArtObject*>>> fArtSets;
    size_t fArtSetsMade = 0;
    std::map<void*, HostPlugin*> fAccess;
    size_t fContextDepth = 0;
};

} // namespace draftel

#endif
