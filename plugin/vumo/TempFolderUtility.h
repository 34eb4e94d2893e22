#ifndef ORVEX_VUMO_TEMPFOLDERUTILITY_H
#define ORVEX_VUMO_TEMPFOLDERUTILITY_H

#include <boost/filesystem/path.hpp>
#include <string>

// CreateTempDirectory makes a new folder "/tmp/" + prefix + ".XXXXXX" with mkdtemp, so it is
// unique and readable only by the user. It returns a failure flag: false when the folder was
// made and its path stored in out, true when no folder could be made (out is then unchanged).
bool CreateTempDirectory(boost::filesystem::path& out, std::string prefix);

// RemoveFolderTree removes folder and everything in it; a folder that does not exist is not an
// error. It throws boost::filesystem::filesystem_error when something cannot be removed.
void RemoveFolderTree(const boost::filesystem::path& folder);

// TempFolder owns a folder made by CreateTempDirectory and removes it with everything in it when
// it goes out of scope, so that no return path or exception leaves the folder behind.
class TempFolder {
public:
    // TempFolder makes the folder; Made() tells whether that worked.
    explicit TempFolder(const std::string& prefix);

    // ~TempFolder removes the folder unless Release() was called; failures are swallowed,
    // because a destructor may run while another exception unwinds.
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Made is true when the folder exists and is owned by this object.
    bool Made() const { return fMade; }

    // Path is the folder's path; empty when it was not made.
    const boost::filesystem::path& Path() const { return fPath; }

    // Remove removes the folder now and throws what RemoveFolderTree throws; once it has
    // succeeded the destructor does nothing, after a failure the destructor tries again.
    void Remove();

private:
    boost::filesystem::path fPath;
    bool fMade;
};

#endif
