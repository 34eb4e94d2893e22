// CachesFolder.h: where the package library stages entry content. The library asks one
// function for the user's caches folder and stages in "TemporaryItems" inside it; a program
// that knows the folder better (a host application with its own caches folder) gives the
// library that function once, before it opens any package.
#pragma once

#include <pkglib/PkgExport.h>

#include <string>

namespace pkg {

// CachesFolderSource returns the user's caches folder (it need not exist yet; "" for none).
typedef std::string (*CachesFolderSource)();

// setCachesFolderSource makes `source` the function the library asks for the user's caches
// folder; null restores defaultCachesFolder. The library still stages only in a folder that is
// the user's own and that nobody else can write, falling back to privateCachesFolder() when
// the one given is not. Call it before the first package is opened, from one thread.
PKGLIB_API void setCachesFolderSource(CachesFolderSource source) noexcept;

// defaultCachesFolder returns $XDG_CACHE_HOME, else $HOME/.cache, else privateCachesFolder()
// (services and cron jobs run without a home): the source the library asks unless it was
// given another.
PKGLIB_API std::string defaultCachesFolder();

// privateCachesFolder returns the caches folder of a user without a usable one of its own:
// "orvex-caches-UID" (the effective user id) in $TMPDIR, else in "/tmp"; one name per user,
// made 0700 by whoever uses it first and used only while it is that user's own. Whoever finds
// the name taken by someone else makes a fresh private folder of its own beside it instead.
PKGLIB_API std::string privateCachesFolder();

} // namespace pkg
