#ifndef ORVEX_TESTS_VUMO_VUMOTESTSUPPORT_H
#define ORVEX_TESTS_VUMO_VUMOTESTSUPPORT_H

#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

namespace vumotest {

// Fixture writes a ZIP package at out with tests/vumo/zipfixture.py (Python's zipfile) from the
// script's items and options, and returns out as a string. A failing script fails the test.
std::string Fixture(const boost::filesystem::path& out, const std::vector<std::string>& items);

// ReadFile returns the bytes of file ("" when it cannot be read), as testfiles::readFile.
std::string ReadFile(const boost::filesystem::path& file);

// WriteFile replaces file with text, as testfiles::writeFile.
void WriteFile(const boost::filesystem::path& file, const std::string& text);

// ListTree returns every path below folder, relative to it, sorted, folders ending in "/".
std::vector<std::string> ListTree(const boost::filesystem::path& folder);

// Example returns the path of a built example document, e.g. Example("sketch").
std::string Example(const std::string& name);

} // namespace vumotest

#endif
