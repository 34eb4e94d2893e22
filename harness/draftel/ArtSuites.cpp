// "DT Art Set Suite", "DT Placed Suite" and "DT Art Suite" over the current document.

#include "Host.h"
#include "HostSuites.h"
#include "LinkedFile.h"

namespace draftel {

namespace {

Host* H() {
    return Host::current();
}

// A handle is the object's own address. The lookup compares that address without reading through
// it, so a handle to a destroyed object gives null, as does a missing host or current document.
ArtObject* ArtOf(DTArtHandle art) {
    auto* object = reinterpret_cast<ArtObject*>(art);
    Document* document = H() ? H()->currentDocument() : nullptr;
    return document && document->contains(object) ? object : nullptr;
}

ASErr NewArtSet(DTArtSetHandle* set) {
    if (!H() || !set)
        return kBadParameterErr;
    *set = H()->newArtSet();
    return kNoErr;
}

ASErr DisposeArtSet(DTArtSetHandle* set) {
    if (!H() || !set)
        return kBadParameterErr;
    // A null handle is accepted and disposing it succeeds, while a non-null one the host does not
    // know is refused and left as it was.
    if (*set && !H()->artSetOf(*set))
        return kBadParameterErr;
    if (*set)
        H()->destroyArtSet(*set);
    *set = nullptr;
    return kNoErr;
}

ASErr CountArtSet(DTArtSetHandle set, size_t* count) {
    std::vector<ArtObject*>* art = H() ? H()->artSetOf(set) : nullptr;
    if (!art || !count)
        return kBadParameterErr;
    *count = art->size();
    return kNoErr;
}

ASErr IndexArtSet(DTArtSetHandle set, size_t index, DTArtHandle* out) {
    std::vector<ArtObject*>* art = H() ? H()->artSetOf(set) : nullptr;
    if (!art || !out || index >= art->size())
        return kBadParameterErr;
    // An object replaced since the set was filled (by embedding) reads as empty.
    ArtObject* object = (*art)[index];
    *out = ArtOf(reinterpret_cast<DTArtHandle>(object)) ? reinterpret_cast<DTArtHandle>(object)
                                                        : nullptr;
    return kNoErr;
}

// Refills the set with the current document's objects, bottom first, that satisfy at least one
// spec. The set is cleared only after the checks, so a refused call keeps its old contents; a
// count of 0 needs no specs and leaves the set empty.
ASErr MatchingArtSet(const DTArtSpec* specs, int16_t count, DTArtSetHandle set) {
    std::vector<ArtObject*>* art = H() ? H()->artSetOf(set) : nullptr;
    if (!art || (count > 0 && !specs) || count < 0)
        return kBadParameterErr;
    Document* document = H()->currentDocument();
    if (!document)
        return kNoDocumentErr;
    art->clear();
    for (const auto& object : document->art()) {
        for (int16_t i = 0; i < count; ++i) {
            const DTArtSpec& spec = specs[i];
            // Only the bits in whichAttr are compared: with whichAttr 1 and attr 1, an object
            // whose attributes are 3 matches. With both 0, the type alone decides.
            if ((spec.type == kAnyArt || spec.type == object->type) &&
                (object->userAttributes & spec.whichAttr) == spec.attr) {
                art->push_back(object.get());
                // Stopping at the first matching spec keeps an object that fits several specs from
                // being added twice.
                break;
            }
        }
    }
    return kNoErr;
}

ASErr EmbedPlaced(DTArtHandle placed, DTArtHandle* newArt, int32_t) {
    ArtObject* object = ArtOf(placed);
    if (!object || !newArt || object->type != kPlacedArt)
        return kBadParameterErr;
    *newArt = nullptr;
    if (H()->embedFailure())
        return H()->embedFailure();
    // Embedding must leave nothing that depends on the folder the object came from, which
    // the caller may remove next: what lies inside it is embedded, or the embedding fails as for
    // a missing file. Only a link that leads out of it (never read) stays a link, spelled
    // without passing through the folder.
    Document* document = H()->currentDocument();
    std::string folder = object->linkFolder;
    // The slash is kept, so "/a/b.png" gives "/a/". Without a slash, rfind gives npos, adding 1
    // wraps to 0, and the folder stays empty.
    if (folder.empty())
        folder = object->linkedFile.substr(0, object->linkedFile.rfind('/') + 1);
    EmbeddedData data;
    switch (document->linkedFiles().read(folder, object->linkedFile, H()->embedLimit(),
                                         document->embeddedBytes(), data)) {
    case LinkRead::kRead:
        break;
    case LinkRead::kOutside:
        // The object stays placed and *newArt stays null although the result is kNoErr, so success
        // alone does not mean there is a new object.
        object->linkedFile = LinkOutsideFolder(folder, object->linkedFile);
        return kNoErr;
    case LinkRead::kMissing:
    case LinkRead::kRefused:
        return kEmbedFailedErr;
    }

    // The raster object starts as a copy, which keeps its name, attributes and user attributes,
    // and leaves the original intact until replace destroys it.
    ArtObject embedded = *object;
    embedded.type = kRasterArt;
    embedded.embeddedFrom = object->linkedFile;
    embedded.linkedFile.clear();
    embedded.linkFolder.clear();
    embedded.embeddedData = std::move(data);
    embedded.userAttributes |= kArtSelected; // new art arrives selected, as in the host
    *newArt = reinterpret_cast<DTArtHandle>(document->replace(object, std::move(embedded)));
    return kNoErr;
}

ASErr SetArtUserAttr(DTArtHandle art, int32_t whichAttr, int32_t attr) {
    ArtObject* object = ArtOf(art);
    if (!object)
        return kBadParameterErr;
    // Bits outside whichAttr keep their value: attributes 5 with whichAttr 3 and attr 2 become 4 |
    // 2 = 6.
    object->userAttributes = (object->userAttributes & ~whichAttr) | (attr & whichAttr);
    return kNoErr;
}

DTArtSetSuite MakeArtSets() {
    DTArtSetSuite s = {};
    s.NewArtSet = NewArtSet;
    s.DisposeArtSet = DisposeArtSet;
    s.CountArtSet = CountArtSet;
    s.IndexArtSet = IndexArtSet;
    FillUnused(s.reserved4_5);
    s.MatchingArtSet = MatchingArtSet;
    return s;
}

DTPlacedSuite MakePlaced() {
    DTPlacedSuite s = {};
    FillUnused(s.reserved0_7);
    s.EmbedPlaced = EmbedPlaced;
    return s;
}

DTArtSuite MakeArt() {
    DTArtSuite s = {};
    FillUnused(s.reserved0_7);
    s.SetArtUserAttr = SetArtUserAttr;
    return s;
}

// The catalog is given the addresses of these tables, so they are namespace-scope constants rather
// than locals of OfferArtSuites.
const DTArtSetSuite kArtSets = MakeArtSets();
const DTPlacedSuite kPlaced = MakePlaced();
const DTArtSuite kArt = MakeArt();

} // namespace

void OfferArtSuites(SuiteCatalog& catalog) {
    catalog.offer(kDTArtSetSuite, kDTArtSetSuiteVersion, &kArtSets);
    catalog.offer(kDTPlacedSuite, kDTPlacedSuiteVersion, &kPlaced);
    catalog.offer(kDTArtSuite, kDTArtSuiteVersion, &kArt);
}

} // namespace draftel
