#ifndef DRAFTEL_DOCUMENT_H
#define DRAFTEL_DOCUMENT_H

#include "EmbeddedData.h"
#include "LinkedFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace draftel {

// ArtObject is one object of a document. `type` is one of the art types of the suites header
// (kPathArt, kPlacedArt, kRasterArt, ...); `kind`, `attributes` and `content` keep what the
// importer read (for SVG artwork the element name, its attributes in order and its inner
// markup), so that the document can be shown or written out again. A placed object links to
// `linkedFile`; embedding it copies that file into `embeddedData` (kept in the document's
// spool) of a new raster object that remembers the link in `embeddedFrom`. Embedding reads only
// inside `linkFolder` (the folder the importer read the object from; when it is empty, the linked
// file's own folder): a link that leads elsewhere stays a link, one to anything but a regular
// file inside it fails.
struct ArtObject {
    int16_t type = 0;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string content;
    std::string linkedFile;
    std::string linkFolder;
    std::string embeddedFrom;
    EmbeddedData embeddedData;
    int32_t userAttributes = 0;

    // attribute returns the value of attribute `name`, empty when there is none.
    std::string attribute(const std::string& name) const;
};

// Swatch is one colour of a document's swatch list: a name and its colour text ("#rrggbb").
struct Swatch {
    std::string name;
    std::string color;
};

// Document is one open document: its art objects in stacking order and its swatches. Finding
// and replacing an object takes the same time however many the document holds.
class Document {
public:
    // Document is empty and carries `name` (the title the host shows).
    explicit Document(std::string name) : fName(std::move(name)) {}

    // name returns the document's title.
    const std::string& name() const { return fName; }

    // add appends `object` on top of the stack and returns the stored object.
    ArtObject& add(ArtObject object);

    // art returns the objects, bottom first.
    const std::vector<std::unique_ptr<ArtObject>>& art() const { return fArt; }

    // embeddedBytes returns the bytes that embedding has put into the document's objects.
    std::uint64_t embeddedBytes() const { return fEmbeddedBytes; }

    // spool returns the store of the document's embedded content, made on first use.
    const std::shared_ptr<Spool>& spool();

    // spooledBytes returns the bytes the spool holds: each file embedding read, once.
    std::uint64_t spooledBytes() const { return fSpool ? fSpool->size() : 0; }

    // linkedFiles returns the reader of the pass of embedding under way, which reads into the
    // spool; the pass begins with the first use after endEmbedding.
    LinkedFileReader& linkedFiles();

    // endEmbedding ends the pass of embedding: the next one reads every linked file afresh.
    void endEmbedding() { fLinkedFiles.reset(); }

    // contains tells whether `object` is one of this document's objects.
    bool contains(const ArtObject* object) const;

    // replace puts `replacement` where `old` is and returns it; `old` is destroyed. Null when
    // `old` is not in the document.
    ArtObject* replace(const ArtObject* old, ArtObject replacement);

    // artboard holds the attributes of the document's drawing area as the importer read them
    // (for SVG artwork those of the root element: width, height, viewBox, ...), in order.
    std::vector<std::pair<std::string, std::string>>& artboard() { return fArtboard; }
    const std::vector<std::pair<std::string, std::string>>& artboard() const { return fArtboard; }

    // swatches returns the swatch list, in the order the swatches were added.
    std::vector<Swatch>& swatches() { return fSwatches; }
    const std::vector<Swatch>& swatches() const { return fSwatches; }

private:
    std::string fName;
    std::vector<std::unique_ptr<ArtObject>> fArt;
    std::unordered_map<const ArtObject*, std::size_t> fPositions; // where each object is in fArt
    std::vector<std::pair<std::string, std::string>> fArtboard;
    std::vector<Swatch> fSwatches;
    std::shared_ptr<Spool> fSpool;
    std::unique_ptr<LinkedFileReader> fLinkedFiles;
    std::uint64_t fEmbeddedBytes = 0;
};

} // namespace draftel

#endif
