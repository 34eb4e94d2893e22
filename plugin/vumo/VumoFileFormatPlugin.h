#ifndef ORVEX_VUMO_VUMOFILEFORMATPLUGIN_H
#define ORVEX_VUMO_VUMOFILEFORMATPLUGIN_H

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
