#ifndef VUMOHOST_DOCUMENTREPORT_H
#define VUMOHOST_DOCUMENTREPORT_H

#include "sdk/DraftelTypes.h"

#include <ostream>
#include <string>

namespace draftel {
class Document;
}

// CodeText returns a host code as people read it: "0", a four-character code such as "CANT"
// when all four characters are printable, else the signed decimal number.
std::string CodeText(ASErr code);

// PrintDocument writes the document: a summary line, one line per art object in stacking order
// (embedded placed objects with the file they came from and their size), and the swatches.
void PrintDocument(std::ostream& out, const draftel::Document& document);

#endif
