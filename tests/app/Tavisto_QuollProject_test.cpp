// Reading a watch-app project's device list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tavisto_QuollProject.h"
#include "temp_dir.h"

namespace {

// Holds what parseXml returned and the device ids it gathered, as UTF-8.
struct ProjectResult {
    bool ok;
    std::vector<std::string> devices;
};

// Writes the text to manifest.xml in a fresh temporary folder and parses it. Devices are collected
// even when parsing fails, so the refusal cases can also be checked for leftovers.
ProjectResult parse(const std::string& xml) {
    TempDir dir;
    writeFile(dir.file("manifest.xml"), xml);
    Tavisto::QuollProject project;
    ProjectResult r;
    r.ok = project.parseXml(dir.file("manifest.xml"));
    for (const wxString& d : project.getDevices()) {
        r.devices.push_back(d.utf8_string());
    }
    return r;
}

// Every case is prefixed with this declaration, so the refused cases differ only in what follows
// it.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Only ob:product elements directly inside an ob:products section of the application count. Those
// under ob:permissions or nested in another element are skipped. Sections are read in document
// order, duplicates are kept, and a product without an id gives an empty string.
TEST(ProjectManifest, ProductsOfEveryProductsSectionInOrder) {
    ProjectResult r = parse(kHead + R"(<ob:manifest xmlns:ob="http://example.com/ob">
  <!-- written by the project tools -->
  <ob:application id="x">
    <ob:products>
      <ob:product id="first"/>
      <ob:product id="second"/>
    </ob:products>
    <ob:permissions><ob:product id="not-a-product-list"/></ob:permissions>
    <ob:products>
      <ob:product id="third"/>
      <ob:product id="first"/>
      <ob:product/>
      <other><ob:product id="nested"/></other>
    </ob:products>
  </ob:application>
</ob:manifest>)");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third", "first", ""}), r.devices);
}

// Refused: a root not named exactly ob:manifest (no prefix, or upper case), another element before
// the application, a products section with no product, a root with no application, unclosed tags,
// non-XML text, an empty body and a missing file.
TEST(ProjectManifest, WhatItRefuses) {
    const char* products = "<ob:products><ob:product id=\"a\"/></ob:products>";
    const std::string cases[] = {
        "<manifest><ob:application>" + std::string(products) + "</ob:application></manifest>",
        "<OB:MANIFEST><ob:application>" + std::string(products) + "</ob:application></OB:MANIFEST>",
        "<ob:manifest><ob:other/><ob:application>" + std::string(products) +
            "</ob:application></ob:manifest>",
        "<ob:manifest><ob:application><ob:products/></ob:application></ob:manifest>",
        "<ob:manifest/>",
        "<ob:manifest><ob:application>" + std::string(products),
        "not xml at all",
        "",
    };
    for (const auto& xml : cases) {
        EXPECT_FALSE(parse(kHead + xml).ok) << xml;
    }
    Tavisto::QuollProject project;
    EXPECT_FALSE(project.parseXml("/no/such/manifest.xml"));
}

// Each document here must be refused or read without building a tree that is too deep or too
// large.
TEST(ProjectManifest, DeepOrHugeDocumentsAreRefusedWithoutBuildingThem) {
    // 200,000 levels overflowed the stack while the tree was freed.
    std::string deep = "<ob:manifest><ob:application><ob:products><ob:product id=\"a\"/>";
    for (int i = 0; i < 200000; i++) {
        deep += "<x>";
    }
    EXPECT_FALSE(parse(kHead + deep + "</ob:products></ob:application></ob:manifest>").ok);
    // Nesting hidden in comments, quotes and self-closed tags does not count.
    std::string shallow = "<ob:manifest><!-- <a><a><a> --><ob:application note=\"a>b\">";
    for (int i = 0; i < 1000; i++) {
        shallow += "<c/>";
    }
    shallow += "<ob:products><ob:product id=\"p\"/></ob:products></ob:application></ob:manifest>";
    const ProjectResult r = parse(kHead + shallow);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::vector<std::string>{"p"}, r.devices);
    const std::string huge = "<ob:manifest><ob:application><ob:products><ob:product id=\"a\"/>"
                             "</ob:products></ob:application></ob:manifest>";
    // Five mebibytes (5 << 20 bytes) of trailing spaces make the file too large, even around a
    // valid manifest.
    EXPECT_FALSE(parse(kHead + huge + std::string(5 << 20, ' ')).ok);
    // Nesting whose closings hide in an entity the count never sees: the
    // count passed it, and freeing the tree overflowed the stack.
    std::string closings;
    std::string openings;
    for (int i = 0; i < 200000; i++) {
        closings += "</a>";
        openings += "<a>";
    }
    const std::string hidden = "<!DOCTYPE ob:manifest [<!ENTITY c \"" + closings + "\">]>" +
                               "<ob:manifest>" + openings + "&c;</ob:manifest>";
    // The closing tags sit inside an entity, so only the openings are visible to a count. Refusing
    // any entity declaration keeps this out.
    EXPECT_FALSE(parse(kHead + hidden).ok);
    // No entities at all in a project manifest, even harmless ones.
    EXPECT_FALSE(parse(kHead + "<!DOCTYPE ob:manifest [<!ENTITY e \"x\">]>" + huge).ok);
    // A DOCTYPE without an internal subset is accepted.
    EXPECT_TRUE(parse(kHead + "<!DOCTYPE ob:manifest>" + huge).ok) << "a plain DOCTYPE is fine";
}

} // namespace
