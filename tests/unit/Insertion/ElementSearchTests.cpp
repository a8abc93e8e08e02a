/*
 * Tests ElementSearch, which decides whether an accessibility element counts as editable or
 * preferred and walks element trees to find one. The fakes set single attributes so each case
 * isolates one rule, and tree tests build small hierarchies to check both the element found and
 * the order of the walk. A visited set created by the search and passed in by the caller makes
 * each element examined at most once, which lets the cyclic test end. SearchLimits bounds depth
 * and element count for a tree that makes new children on every read.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Insertion/ElementSearch.h"
#include "doubles/Insertion/FakeAccessibilityElement.h"

namespace tandrel {
namespace {

using testing::FakeAccessibilityElement;
using testing::FakeElementRef;

// An element is editable when AXSelectedText is reported settable or a text attribute is readable
// whatever its type, so a label's value or a double value both count.
TEST(ElementSearch, EditableTestCountsSettableSelectionOrAnyReadableTextAttribute) {
    struct Case {
        const char* name;
        std::function<void(FakeAccessibilityElement&)> setUp;
        bool editable;
    };
    const Case cases[] = {
        {.name = "settable selected text",
         .setUp = [](auto& e) { e.settable["AXSelectedText"] = true; },
         .editable = true},
        {.name = "readable range",
         .setUp =
             [](auto& e) {
                 e.set(AXAttribute::selectedTextRange, AccessibilityRange{0, 0});
             },
         .editable = true},
        {.name = "a static label's value",
         .setUp = [](auto& e) { e.set(AXAttribute::value, std::string("Name:")); },
         .editable = true},
        {.name = "a value that is no string",
         .setUp = [](auto& e) { e.set(AXAttribute::value, 3.5); },
         .editable = true},
        {.name = "text only", .setUp = [](auto& e) { e.set(AXAttribute::text, std::string("x")); }, .editable = true},
        {.name = "selected text not settable",
         .setUp = [](auto& e) { e.settable["AXSelectedText"] = false; },
         .editable = false},
        {.name = "nothing readable", .setUp = [](auto&) {}, .editable = false},
    };
    // Every case starts from an AXButton, so the role plays no part in the editable test.
    for (const auto& c : cases) {
        auto element = FakeAccessibilityElement::make("e", "AXButton");
        c.setUp(*element);
        EXPECT_EQ(ElementSearch::isElementEditable(*element), c.editable) << c.name;
    }
}

// Preferred needs both a role among AXTextField, AXTextArea, AXText and AXWebArea and a pass of
// the editable test; a missing role fails.
TEST(ElementSearch, PreferredTestNeedsATextLikeRoleAndTheEditableTest) {
    struct Case {
        std::optional<std::string> role;
        bool editable;
        bool preferred;
    };
    const Case cases[] = {
        {.role = "AXTextField", .editable = true, .preferred = true},
        {.role = "AXTextArea", .editable = true, .preferred = true},
        {.role = "AXText", .editable = true, .preferred = true},
        {.role = "AXWebArea", .editable = true, .preferred = true},
        {.role = "AXGroup", .editable = true, .preferred = false},
        {.role = "AXTextArea", .editable = false, .preferred = false},
        {.role = std::nullopt, .editable = true, .preferred = false},
    };
    for (const auto& c : cases) {
        auto element = FakeAccessibilityElement::make("e", c.role);
        // An empty string value is enough to pass the editable test.
        if (c.editable) element->set(AXAttribute::value, std::string());
        EXPECT_EQ(ElementSearch::isPreferredEditableElement(*element), c.preferred) << c.role.value_or("<none>");
    }
}

TEST(ElementSearch, ChildrenComeBeforeContentsAndDuplicatesStay) {
    auto parent = FakeAccessibilityElement::make("parent");
    auto a = FakeAccessibilityElement::make("a");
    auto b = FakeAccessibilityElement::make("b");
    parent->setChildren({a, b});
    parent->set(AXAttribute::contents, std::vector<ElementRef>{b});
    // Children are listed first, then contents, and b, found in both, is kept twice: a, b, b.
    auto children = ElementSearch::getChildElements(*parent);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], a);
    EXPECT_EQ(children[1], b);
    EXPECT_EQ(children[2], b);
}

TEST(ElementSearch, TreeSearchMatchesTheElementItselfThenDescendantsInOrderAndVisitsEachOnce) {
    ElementSearch search;
    auto root = FakeAccessibilityElement::make("root", "AXGroup");
    root->set(AXAttribute::value, std::string());
    auto rootVisited = search.newVisitedSet();
    // root is an AXGroup with a readable value, so the plain editable search returns root itself
    // before looking at any descendant.
    EXPECT_EQ(search.findEditableElementInTree(root, rootVisited), root) << "the element itself can match";

    auto group = FakeAccessibilityElement::make("group", "AXGroup");
    auto shared = FakeAccessibilityElement::make("shared", "AXStaticText");
    auto area = FakeAccessibilityElement::makeTextField("area", "", 0, "AXTextArea");
    group->setChildren({shared});
    // shared appears both as a child and in contents, while area is reachable only through
    // contents, so the preferred search has to follow contents to find it.
    group->set(AXAttribute::contents, std::vector<ElementRef>{shared, area});
    auto visited = search.newVisitedSet();
    EXPECT_EQ(search.findPreferredEditableElementInTree(group, visited), area);
    // control is an AXStaticText that no tree lists, searched once alone to give the read count of
    // a single examination to compare with shared.
    auto control = FakeAccessibilityElement::make("control", "AXStaticText");
    auto controlVisited = search.newVisitedSet();
    search.findPreferredEditableElementInTree(control, controlVisited);
    EXPECT_EQ(shared->attributeReads, control->attributeReads) << "listed twice, examined once";
    EXPECT_TRUE(visited.contains(*shared));

    auto againVisited = search.newVisitedSet();
    // With area already marked in the caller's set, the search skips it and finds nothing.
    againVisited.markVisited(*area);
    EXPECT_EQ(search.findPreferredEditableElementInTree(group, againVisited), nullptr) << "the caller's set counts";
}

TEST(ElementSearch, TextFieldSearchFollowsChildrenOnlyAndAcceptsEditableContainers) {
    ElementSearch search;
    auto window = FakeAccessibilityElement::make("window", "AXWindow");
    auto toolbar = FakeAccessibilityElement::make("toolbar", "AXToolbar");
    auto label = FakeAccessibilityElement::make("label", "AXStaticText");
    label->set(AXAttribute::value, std::string("Search"));
    auto scroll = FakeAccessibilityElement::make("scroll", "AXScrollArea");
    scroll->set(AXAttribute::selectedTextRange, AccessibilityRange{});
    auto field = FakeAccessibilityElement::makeTextField("field", "", 0);
    toolbar->setChildren({label, field});
    window->setChildren({toolbar, scroll});
    // The label's value passes the editable test, yet the search returns the field under the
    // toolbar, which it reaches before the scroll area.
    EXPECT_EQ(search.findTextFieldInElement(window), field)
        << "depth first: the toolbar's field before the scroll area";

    auto onlyContents = FakeAccessibilityElement::make("onlyContents", "AXGroup");
    onlyContents->set(AXAttribute::contents, std::vector<ElementRef>{field});
    // Contents are not followed here, so a field reachable only through contents is not found, and
    // a leaf with no children gives nullptr.
    EXPECT_EQ(search.findTextFieldInElement(onlyContents), nullptr);
    EXPECT_EQ(search.findTextFieldInElement(FakeAccessibilityElement::make("leaf")), nullptr);
}

TEST(ElementSearch, ApplicationSearchTriesEachWindowThenTheApplication) {
    ElementSearch search;
    auto application = FakeAccessibilityElement::make("app", "AXApplication");
    auto first = FakeAccessibilityElement::make("first", "AXWindow");
    auto second = FakeAccessibilityElement::make("second", "AXWindow");
    auto field = FakeAccessibilityElement::makeTextField("field", "", 0);
    second->setChildren({field});
    application->set(AXAttribute::windows, std::vector<ElementRef>{first, second});
    // first holds nothing, so the search goes on to second and finds its field.
    EXPECT_EQ(search.findEditableElementInApplication(application), field);

    auto bare = FakeAccessibilityElement::make("bare", "AXApplication");
    auto orphan = FakeAccessibilityElement::makeTextField("orphan", "", 0);
    bare->setChildren({orphan});
    // With no AXWindows attribute the application element itself is searched, reaching its child.
    EXPECT_EQ(search.findEditableElementInApplication(bare), orphan) << "no windows: the application itself";
}

// A tree without end: every element has three children, each a new object.
class EndlessElement final : public AccessibilityElement {
public:
    // Each construction bumps the caller's counter, so a test can bound how many elements a search
    // makes.
    EndlessElement(std::string name, int& created) : name_(std::move(name)), created_(created) { ++created_; }
    // Every read of AXChildren builds three new elements named by appending an index; role reads
    // as AXGroup and every other attribute as absent.
    std::optional<AttributeValue> attributeValue(std::string_view attribute) override {
        if (attribute == AXAttribute::role) return std::string("AXGroup");
        if (attribute != AXAttribute::children) return std::nullopt;
        std::vector<ElementRef> children;
        for (int i = 0; i < 3; ++i)
            children.push_back(std::make_shared<EndlessElement>(name_ + "." + std::to_string(i), created_));
        return children;
    }
    std::optional<bool> isAttributeSettable(std::string_view) override { return false; }
    bool setAttributeValue(std::string_view, const AttributeValue&) override { return false; }
    std::optional<std::vector<std::string>> actionNames() override { return std::nullopt; }
    bool performAction(std::string_view) override { return false; }
    std::optional<std::int32_t> processIdentifier() override { return 1; }
    // Equality goes by name, so children rebuilt on a later read compare equal to the earlier
    // ones.
    bool isEqual(const AccessibilityElement& other) const override { return identity() == other.identity(); }
    std::string identity() const override { return name_; }

private:
    std::string name_;
    int& created_;
};

// a and b reach each other through children, contents and windows; every search must still end,
// returning nullptr.
TEST(ElementSearch, CyclicTreesEndEverySearch) {
    ElementSearch search;
    auto a = FakeAccessibilityElement::make("a", "AXGroup");
    auto b = FakeAccessibilityElement::make("b", "AXGroup");
    a->setChildren({b});
    b->setChildren({a, b});
    b->set(AXAttribute::contents, std::vector<ElementRef>{a});
    auto visited = search.newVisitedSet();
    EXPECT_EQ(search.findEditableElementInTree(a, visited), nullptr);
    auto preferredVisited = search.newVisitedSet();
    EXPECT_EQ(search.findPreferredEditableElementInTree(a, preferredVisited), nullptr);
    EXPECT_EQ(search.findTextFieldInElement(a), nullptr);
    a->set(AXAttribute::windows, std::vector<ElementRef>{b, a});
    EXPECT_EQ(search.findEditableElementInApplication(a), nullptr);
    a->attributes.clear();  // the fakes hold each other: let them go
    b->attributes.clear();
}

TEST(ElementSearch, EndlessTreesStopAtTheBounds) {
    SearchLimits limits{.maxDepth = 20, .maxElements = 500};
    ElementSearch search(limits);
    int created = 0;
    auto root = std::make_shared<EndlessElement>("root", created);
    EXPECT_EQ(search.findTextFieldInElement(root), nullptr);
    // Three children for each of at most 500 examined elements, plus a margin of three, bound how
    // many objects the search can create.
    EXPECT_LE(created, 3 * 500 + 3);

    // The counter restarts so the second search is measured alone, and its visited set must hold
    // no more than maxElements.
    created = 0;
    auto visited = search.newVisitedSet();
    EXPECT_EQ(search.findEditableElementInTree(root, visited), nullptr);
    EXPECT_LE(visited.count(), 500u);
    EXPECT_LE(created, 3 * 500 + 3);
}

}  // namespace
}  // namespace tandrel
