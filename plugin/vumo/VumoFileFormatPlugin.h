#ifndef ORVEX_VUMO_VUMOFILEFORMATPLUGIN_H
#define ORVEX_VUMO_VUMOFILEFORMATPLUGIN_H

#include "DtFilePath.h"
#include "Plugin.h"
#include "PluginFactory.h"

// VumoFileFormatPlugin is the plug-in's one object: it registers the document kind "Orvex Vumo
// File" (extension "vumo") at start-up and keeps an access reference until shut-down, so that
// the host keeps the code loaded. No exception leaves its handlers.
class VumoFileFormatPlugin : public Plugin {
public:
    // VumoFileFormatPlugin starts as a Plugin with no format registered.
    explicit VumoFileFormatPlugin(HXPlugin* plugin);

    // ~VumoFileFormatPlugin has no work of its own; the base releases the suites.
    ~VumoFileFormatPlugin() override;

    // StartupPlugin runs the shell's start-up, takes the access reference and registers the
    // file format; it returns 0 or the first failure's code.
    ASErr StartupPlugin(HXInterfaceMessage* message) override;

    // ShutdownPlugin releases the access reference and returns 0; the suite table stays until
    // the object is deleted.
    ASErr ShutdownPlugin(HXInterfaceMessage* message) override;

    // Message runs the shell's dispatch and maps its outcome: a dt::Error becomes its code, any
    // other exception 'CANT'; 0 and '!MSG' become 0; every other code is reported and returned.
    ASErr Message(char* caller, char* selector, void* message) override;

    // GoFileFormat opens the message's file into the host's current document
    // (ExtractVumoPkg).
    ASErr GoFileFormat(DTFileFormatMessage* message) override;

    // CheckFileFormat answers whether the message's file is a Vumo document this plug-in reads:
    // 0 for a package whose descriptor says version 1 or less (or cannot be read), 'FMT?' for a
    // file that is not a package, 'CANT' for a newer version or when no temporary folder can be
    // made. The temporary folder holding the extracted descriptor is removed on every path.
    ASErr CheckFileFormat(DTFileFormatMessage* message) override;

    // ExtractVumoPkg unpacks the package into a fresh temporary folder, has the host's own
    // importers read "artwork.kvx" (then embedding its placed objects) and "colortheme.ctm",
    // and removes the folder on every path. A package that does not extract intact (a failed
    // write, a damaged entry, a CRC mismatch) imports nothing and gives 'CANT'. A failed
    // artwork import is returned at once and the colour theme is skipped.
    ASErr ExtractVumoPkg(const dt::FilePath& file);

    // ImportKvxFile imports the artwork file with option flags 9 and then embeds every placed
    // object; it returns the first non-zero code.
    ASErr ImportKvxFile(const dt::FilePath& file);

    // ImportCtmFile imports the colour-theme file with option flags 16.
    ASErr ImportCtmFile(const dt::FilePath& file);

    // ApplyFileFormatToFile lets the host's own format that accepts `file` with `options` read
    // it, through a "DT File Format"/"DT Go" message of its own. It returns that importer's code,
    // or 'FMTi' when the host has no such format or no plug-in for it.
    ASErr ApplyFileFormatToFile(dt::FilePath file, long options);

    // EmbedLinkedObjects embeds every placed object of the current document. The art set is
    // created and disposed of also when there is nothing to embed; an embedding failure is
    // returned at once (objects embedded before it stay embedded).
    ASErr EmbedLinkedObjects();

    // DeleteDirectoryAndContents removes the folder `folder` with everything in it and returns
    // 0; a failure to remove throws the file-system library's error.
    ASErr DeleteDirectoryAndContents(const dt::FilePath& folder);

    // CStrToPStr turns the C string in the buffer `text` of `size` bytes into a Pascal string in
    // the same buffer, cut between characters to at most size - 1 and never more than 255
    // bytes. A buffer of 0 bytes is left alone.
    static void CStrToPStr(char* text, unsigned long size);

    // FileFormat returns the host's handle of the registered format (null before start-up).
    DTFileFormatHandle FileFormat() const { return fFileFormat; }

private:
    friend void FixupReload(Plugin* plugin);
    explicit VumoFileFormatPlugin(ReloadTag tag) : Plugin(tag) {}

    DTFileFormatHandle fFileFormat;
};

#endif
