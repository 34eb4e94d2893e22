#ifndef ORVEX_SHELL_PLUGINFACTORY_H
#define ORVEX_SHELL_PLUGINFACTORY_H

#include "sdk/DraftelTypes.h"

class Plugin;

// AllocatePlugin creates the plug-in's one object for the host reference `plugin`; null when
// the host refuses the memory. Each plug-in built on the shell defines it.
Plugin* AllocatePlugin(HXPlugin* plugin);

// FixupReload re-binds an object that survived an unload in the host's globals pointer to the
// virtual operations of the freshly loaded code. It runs no constructor on the object's state
// and changes no field. Each plug-in built on the shell defines it.
void FixupReload(Plugin* plugin);

#endif
