/*
 * The constructor's push fills fAppContext, and the destructor's pop hands it back.
 */
#include "AppContext.h"

#include "Suites.h"

AppContext::AppContext(HXPlugin* plugin) : fAppContext(nullptr) {
    // Without the suite, fAppContext stays null.
    if (sDTAppContext)
        (void)sDTAppContext->PushAppContext(plugin, &fAppContext);
}

AppContext::~AppContext() {
    if (sDTAppContext)
        (void)sDTAppContext->PopAppContext(fAppContext);
}
