#include "SvgExport.h"

#include "SvgInert.h"

#include "draftel/Document.h"
#include "sdk/DraftelSuites.h"
#include "support/Base64.h"
#include "support/TrustedPath.h"
#include "support/XmlEscape.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteAttribute(std::ostream& svg, const std::string& name, const std::string& value) {
    svg << ' ' << name << "=\"" << orvex::sys::escapeXmlChars(value) << '"';
}

// WriteInertAttributes writes the attributes that only describe the drawing; an id that is no
// valid XML id is made one.
void WriteInertAttributes(std::ostream& svg,
                          const std::vector<std::pair<std::string, std::string>>& attributes,
                          bool skipLinks) {
    // Attributes keep their order, and one that fails the check is dropped without notice. With
    // skipLinks both spellings of the link go, because the caller writes an href of its own and a
    // repeated attribute would make the XML malformed.
    for (const auto& attribute : attributes) {
        if (skipLinks && (attribute.first == "href" || attribute.first == "xlink:href"))
            continue;
        if (!IsInertAttribute(attribute.first, attribute.second))
            continue;
        WriteAttribute(svg, attribute.first,
                       attribute.first == "id" ? XmlId(attribute.second) : attribute.second);
    }
}

// An object whose kind is refused vanishes with its content. An "svg" object is left out too,
// although the name is on the inert list, since WriteSvg has already written the root.
void WriteObject(std::ostream& svg, const draftel::ArtObject& object) {
    // Scripts, foreign content and the like do not leave the host.
    if (!IsInertElement(object.kind) || object.kind == "svg")
        return;
    svg << "  <" << object.kind;
    // An embedded image carries its data instead of the link into the unpacked folder.
    const bool embedded = object.type == kRasterArt && !object.embeddedFrom.empty();
    WriteInertAttributes(svg, object.attributes, embedded);
    if (embedded) {
        // Streamed from the document's spool in blocks of whole base64 groups.
        svg << " href=\"data:" << MediaTypeOf(object.embeddedFrom) << ";base64,";
        // 48 * 1024 is 49152, or 3 * 16384, so a full block encodes to exactly 65536 characters
        // without padding. Padding may stand only at the end of the data, so a new block size must
        // stay a multiple of three.
        std::string block(48 * 1024, '\0');
        for (std::uint64_t at = 0; at < object.embeddedData.size();) {
            // The block is brought back to full size first, because the next line shrinks it to
            // the number of bytes read.
            block.resize(48 * 1024);
            block.resize(object.embeddedData.read(at, &block[0], block.size()));
            // A read that yields nothing would leave the position unchanged and the loop endless.
            if (block.empty())
                break;
            svg << Base64(block);
            at += block.size();
        }
        svg << '"';
    }
    const std::string content = InertMarkup(object.content);
    if (content.empty())
        svg << "/>\n";
    else
        svg << '>' << content << "</" << object.kind << ">\n";
}

} // namespace

std::string MediaTypeOf(const std::string& file) {
    // Only the text after the last dot counts, so "a.b.JPG" gives "jpg". A name without a dot
    // gives an empty extension and falls through to the last return.
    const std::string::size_type dot = file.rfind('.');
    std::string extension = dot == std::string::npos ? "" : file.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png")
        return "image/png";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "gif")
        return "image/gif";
    if (extension == "svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

std::string Base64(const std::string& bytes) {
    std::string text;
    orvex::sys::appendBase64(bytes.data(), bytes.size(), text);
    return text;
}

void WriteSvg(std::ostream& svg, const draftel::Document& document) {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg";
    bool hasNamespace = false;
    WriteInertAttributes(svg, document.artboard(), false);
    // Applies the same test as WriteInertAttributes, so the flag is true just when an xmlns was
    // written. The default below then neither repeats it nor is missing.
    for (const auto& attribute : document.artboard())
        hasNamespace = hasNamespace || (attribute.first == "xmlns" &&
                                        IsInertAttribute(attribute.first, attribute.second));
    if (!hasNamespace)
        WriteAttribute(svg, "xmlns", "http://www.w3.org/2000/svg");
    svg << ">\n";
    if (!document.swatches().empty()) {
        svg << "  <defs>\n";
        // Ids stay unique: a name that repeats gets ".2", ".3", ... (XmlIdPart makes no ".").
        std::set<std::string> ids;
        for (const draftel::Swatch& swatch : document.swatches()) {
            const std::string base = "swatch-" + XmlIdPart(swatch.name);
            std::string id = base;
            // insert reports false for an id already taken, so two swatches named "Red" become
            // "swatch-Red" and "swatch-Red.2". A dot in a name is turned into "_2E", so a suffixed
            // id cannot equal another swatch's base.
            for (int n = 2; !ids.insert(id).second; ++n)
                id = base + "." + std::to_string(n);
            svg << "    <linearGradient";
            WriteAttribute(svg, "id", id);
            svg << "><stop";
            WriteAttribute(svg, "stop-color", swatch.color);
            svg << "/></linearGradient>\n";
        }
        svg << "  </defs>\n";
    }
    for (const auto& object : document.art())
        WriteObject(svg, *object);
    svg << "</svg>\n";
}

bool ExportSvg(const draftel::Document& document, const std::string& out, std::string& error) {
    error = "cannot write " + out;
    // The file is opened once and written through that descriptor. Its folder is opened the
    // careful way, and a link at the name is followed only where nobody else can have planted
    // it: run by the super-user in a folder that others can write, the export would otherwise
    // write into whatever file a link there names.
    const std::string::size_type slash = out.find_last_of('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : out.substr(0, slash));
    const std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    orvex::sys::UniqueFd folder(orvex::sys::openFolder(parent));
    if (folder.get() < 0 || name.empty())
        return false;
    const int noFollow = orvex::sys::trustedFolder(folder.get()) ? 0 : O_NOFOLLOW;
    bool created = true;
    int fd = openat(folder.get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = openat(folder.get(), name.c_str(), O_WRONLY | O_CLOEXEC | noFollow);
    }
    if (fd < 0)
        return false;
    struct stat made;
    bool ok = fstat(fd, &made) == 0 && (created || !S_ISREG(made.st_mode) || ftruncate(fd, 0) == 0);
    {
        // The buffer owns the descriptor and closes it.
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::out | std::ios::binary);
        std::ostream file(&buffer);
        if (ok)
            WriteSvg(file, document);
        file.flush();
        ok = ok && file.good();
        ok = buffer.close() != nullptr && ok;
    }
    if (ok)
        return true;
    // Only the file this export made is removed, and only while it is still the one at the name.
    struct stat now;
    if (created && fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        unlinkat(folder.get(), name.c_str(), 0);
    return false;
}
