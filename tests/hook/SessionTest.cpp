// CCustomHookSession::GetPropetyValue: lookups in the installer's property map.
#include "CustomHookSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks names up in small hand-made property maps and checks the result, the value handed out and
// the lines logged. The sessions of the table test log through recordLine into gLogged, which is
// shared and therefore cleared before each case. A second test checks which string the caller gets
// back.
std::vector<std::string> gLogged;

// The callback receives nothing but the text, so the lines must go to a variable at file level.
// They are stored as copies.
void recordLine(const char* line) {
    gLogged.push_back(line);
}

// The out-value starts as this text, so a failed lookup that wrote to it would be noticed.
const char kUntouched[] = "untouched";

} // namespace

TEST(HookSession, PropertyLookup) {
    // A null name ends the map, so "afterEnd" behind it must stay invisible. The repeated
    // "mediaPath" shows that the search stops at the first match.
    const KXPropertyPair map[] = {{"mediaPath", "/Volumes/Media/setup.xml"},
                                  {"MEDIAPATH", "upper"},
                                  {"mediaPath", "/second"},
                                  {"empty", ""},
                                  {nullptr, nullptr},
                                  {"afterEnd", "hidden"}};
    // The null name alone marks the end, even with a value beside it.
    const KXPropertyPair endsAtOnce[] = {{nullptr, "ignored"}, {"mediaPath", "hidden"}};
    const struct {
        const char* name;
        const KXPropertyPair* map;
        const char* property;
        bool nullOut;
        bool found;
        const char* value;
        // A name that is simply absent logs nothing; a line is expected just for a null map, name
        // or out-parameter.
        std::vector<std::string> lines;
    } cases[] = {
        {"first of two pairs wins", map, "mediaPath", false, true, "/Volumes/Media/setup.xml", {}},
        {"names are case-sensitive", map, "MEDIAPATH", false, true, "upper", {}},
        {"empty value is found", map, "empty", false, true, "", {}},
        {"prefix does not match", map, "media", false, false, kUntouched, {}},
        {"no pair after the end", map, "afterEnd", false, false, kUntouched, {}},
        {"map that ends at once", endsAtOnce, "mediaPath", false, false, kUntouched, {}},
        {"null map",
         nullptr,
         "mediaPath",
         false,
         false,
         kUntouched,
         {"Property map is not initialized."}},
        {"null name",
         map,
         nullptr,
         false,
         false,
         kUntouched,
         {"NULL pointer passed as property name."}},
        {"null out-parameter",
         map,
         "mediaPath",
         true,
         false,
         kUntouched,
         {"NULL pointer passed for property name."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gLogged.clear();
        const CCustomHookSession session(c.map, 2, 0, 0, recordLine);
        const char* value = kUntouched;
        EXPECT_EQ(c.found, session.GetPropetyValue(c.property, c.nullOut ? nullptr : &value));
        EXPECT_STREQ(c.value, value);
        EXPECT_EQ(c.lines, gLogged);
    }
}

TEST(HookSession, TheValueIsTheInstallersOwnString) {
    const KXPropertyPair map[] = {{"mediaPath", "/m/setup.xml"}, {nullptr, nullptr}};
    const CCustomHookSession session(map, 2, 0, 0, nullptr);
    const char* value = nullptr;
    ASSERT_TRUE(session.GetPropetyValue("mediaPath", &value));
    // Both sides are pointers, so this compares addresses, not text: the caller gets no copy and
    // may use the value only as long as the map's string lives.
    EXPECT_EQ(map[0].value, value);
}
