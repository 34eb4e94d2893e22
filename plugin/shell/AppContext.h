#ifndef ORVEX_SHELL_APPCONTEXT_H
#define ORVEX_SHELL_APPCONTEXT_H

#include "sdk/DraftelTypes.h"

// AppContext pushes the host's application context for a plug-in for as long as it lives, so
// that host calls made while handling a notification act for that plug-in. Without the context
// suite it does nothing.
class AppContext {
public:
    // AppContext pushes the context ("DT Context Suite" entry 1) when the suite is held.
    explicit AppContext(HXPlugin* plugin);

    // ~AppContext pops the context pushed by the constructor (entry 2).
    ~AppContext();

    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

private:
    DTAppContextHandle fAppContext;
};

#endif
