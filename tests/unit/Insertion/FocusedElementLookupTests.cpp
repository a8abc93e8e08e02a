/*
 * Checks which element FocusedElementLookup picks for insertion from a fake desktop. The desktop
 * has system-wide focus, a focused application and a frontmost application with windows. Each case
 * builds a fresh World and compares two lookups. By the table's expected names,
 * focusedInsertionElement answers only with an editable or static text element reached from focus.
 * insertionElement also searches the focused window or the frontmost application's windows, and
 * otherwise keeps whatever element has focus. A second test checks that application information
 * comes from the running application matching the focused application's process.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Insertion/FocusedElementLookup.h"
#include "doubles/Insertion/FakeAccessibilityService.h"
#include "doubles/Insertion/FakeRunningApplications.h"

namespace tandrel {
namespace {

using testing::FakeAccessibilityElement;
using testing::FakeAccessibilityService;
using testing::FakeElementRef;
using testing::FakeRunningApplications;

// The two services the lookup reads, filled in by the helpers below before the lookup is built.
struct World {
    FakeAccessibilityService accessibility;
    FakeRunningApplications applications;

    // Focus as reported by the system-wide element's focused UI element attribute.
    void focusSystemWide(const FakeElementRef& element) {
        accessibility.systemWide->set(AXAttribute::focusedUIElement, ElementRef(element));
    }
    // Registers an application as the system-wide focused application; a null focused leaves it
    // with no focused element, so only its windows can lead to a field.
    FakeElementRef focusedApplication(const FakeElementRef& focused) {
        auto application = FakeAccessibilityElement::make("focused-app", "AXApplication");
        if (focused) application->set(AXAttribute::focusedUIElement, ElementRef(focused));
        accessibility.systemWide->set(AXAttribute::focusedApplication, ElementRef(application));
        return application;
    }
    // Registers an application under process 42 and marks it frontmost without making it the
    // focused application. Windows are set both as the windows attribute and as children, so a
    // search can reach them either way.
    FakeElementRef frontmostApplication(const FakeElementRef& focused, std::vector<ElementRef> windows = {}) {
        auto application = FakeAccessibilityElement::make("frontmost-app", "AXApplication");
        if (focused) application->set(AXAttribute::focusedUIElement, ElementRef(focused));
        application->set(AXAttribute::windows, windows);
        application->setChildren(windows);
        accessibility.applications[42] = application;
        applications.frontmost = 42;
        return application;
    }
};

// A text field with empty text and the caret at 0; the role can be changed, for example to a text
// area.
FakeElementRef field(std::string name, std::string role = "AXTextField") {
    return FakeAccessibilityElement::makeTextField(std::move(name), "", 0, std::move(role));
}

FakeElementRef withChildren(FakeElementRef element, std::vector<ElementRef> children) {
    element->setChildren(std::move(children));
    return element;
}

// A static text element with a non-empty value.
FakeElementRef label(std::string name) {
    auto element = FakeAccessibilityElement::make(std::move(name), "AXStaticText");
    element->set(AXAttribute::value, std::string("Label"));
    return element;
}

std::string nameOf(const ElementRef& element) {
    return element ? std::static_pointer_cast<FakeAccessibilityElement>(element)->name : "<none>";
}

TEST(FocusedElementLookup, FocusedInsertionElementAndTheInsertionChainPickTheRightElement) {
    struct Case {
        const char* name;
        std::function<void(World&)> setUp;
        const char* focusedInsertionElement;
        const char* insertionElement;
    };
    // By the table, a group with an empty value is searched through its nested groups, past the
    // label, to the text area. An element with only a selected text range and no role counts. A
    // button gives nothing to the strict lookup, while the wider lookup keeps it.
    const Case cases[] = {
        {"plain text field", [](World& w) { w.focusSystemWide(field("field")); }, "field", "field"},
        {"editable group around a text area",
         [](World& w) {
             auto group = withChildren(FakeAccessibilityElement::make("group", "AXGroup"),
                                       {withChildren(FakeAccessibilityElement::make("inner", "AXGroup"),
                                                     {label("caption"), field("area", "AXTextArea")})});
             group->set(AXAttribute::value, std::string());
             w.focusSystemWide(group);
         },
         "area", "area"},
        {"button with nothing editable inside",
         [](World& w) { w.focusSystemWide(FakeAccessibilityElement::make("button", "AXButton")); }, "<none>", "button"},
        {"pane with a field inside",
         [](World& w) {
             w.focusSystemWide(withChildren(FakeAccessibilityElement::make("pane", "AXSplitGroup"), {field("inner")}));
         },
         "inner", "inner"},
        {"static label", [](World& w) { w.focusSystemWide(label("label")); }, "label", "label"},
        {"editable element without a role",
         [](World& w) {
             auto element = FakeAccessibilityElement::make("roleless");
             element->set(AXAttribute::selectedTextRange, AccessibilityRange{});
             w.focusSystemWide(element);
         },
         "roleless", "roleless"},
        {"focused application's field", [](World& w) { w.focusedApplication(field("app-field")); }, "app-field",
         "app-field"},
        {"focused application's pane with a field",
         [](World& w) {
             w.focusedApplication(
                 withChildren(FakeAccessibilityElement::make("pane", "AXSplitGroup"), {field("inner")}));
         },
         "inner", "inner"},
        {"focused application's button",
         [](World& w) { w.focusedApplication(FakeAccessibilityElement::make("button", "AXButton")); }, "<none>",
         "button"},
        {"frontmost application's focused field", [](World& w) { w.frontmostApplication(field("front-field")); },
         "<none>", "front-field"},
        {"frontmost application: a preferred element before any editable one",
         [](World& w) {
             // The label in the first window is passed over for the text area in the second, so
             // the search does not take the first match in window order.
             w.frontmostApplication(
                 nullptr,
                 {withChildren(FakeAccessibilityElement::make("w1", "AXWindow"), {label("label")}),
                  withChildren(FakeAccessibilityElement::make("w2", "AXWindow"), {field("area", "AXTextArea")})});
         },
         "<none>", "area"},
        {"frontmost application: only a label",
         [](World& w) {
             w.frontmostApplication(nullptr,
                                    {withChildren(FakeAccessibilityElement::make("w1", "AXWindow"), {label("label")})});
         },
         "<none>", "label"},
        {"frontmost application: nothing editable, its focused element is kept",
         [](World& w) {
             // With nothing editable in any window, the frontmost application's focused button is
             // returned.
             w.frontmostApplication(FakeAccessibilityElement::make("button", "AXButton"),
                                    {FakeAccessibilityElement::make("w1", "AXWindow")});
         },
         "<none>", "button"},
        {"focused window with a field",
         [](World& w) {
             auto application = w.focusedApplication(nullptr);
             auto background = withChildren(FakeAccessibilityElement::make("background", "AXWindow"), {field("other")});
             auto front = withChildren(FakeAccessibilityElement::make("front", "AXWindow"), {field("wanted")});
             // Only the focused attribute marks this window; it is chosen even though the
             // background window comes first in the list.
             front->set(AXAttribute::focused, true);
             application->set(AXAttribute::windows, std::vector<ElementRef>{background, front});
         },
         "<none>", "wanted"},
        {"no focused window: the first window, itself editable",
         [](World& w) {
             auto application = w.focusedApplication(nullptr);
             auto window = FakeAccessibilityElement::make("window", "AXWindow");
             // An empty string value is enough for the window itself to count as editable.
             window->set(AXAttribute::value, std::string());
             application->set(AXAttribute::windows, std::vector<ElementRef>{window});
         },
         "<none>", "window"},
        {"nothing at all", [](World&) {}, "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        // A fresh World for each case, so no focus carries over.
        World world;
        c.setUp(world);
        FocusedElementLookup lookup(world.accessibility, world.applications);
        EXPECT_EQ(nameOf(lookup.focusedInsertionElement()), c.focusedInsertionElement) << c.name;
        // The wider lookup starts from the system-wide element.
        EXPECT_EQ(nameOf(lookup.insertionElement(world.accessibility.systemWideElement())), c.insertionElement)
            << c.name;
    }
}

TEST(FocusedElementLookup, ApplicationInfoComesFromTheFocusedApplicationsProcess) {
    World world;
    auto application = world.focusedApplication(nullptr);
    application->pid = 7;
    // No bundle identifier: the info reports an empty string for it and keeps the name.
    world.applications.running[7] = RunningApplication{std::nullopt, std::string("Gedit")};
    FocusedElementLookup lookup(world.accessibility, world.applications);
    auto info = lookup.currentFocusedApplicationInfo(world.accessibility.systemWideElement());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundleIdentifier, "");
    EXPECT_EQ(info->localizedName, "Gedit");

    // Process 0 gives no info, and so does a process that is not in the running list.
    application->pid = 0;
    EXPECT_FALSE(lookup.currentFocusedApplicationInfo(world.accessibility.systemWideElement()));
    application->pid = 8;
    EXPECT_FALSE(lookup.currentFocusedApplicationInfo(world.accessibility.systemWideElement())) << "not running";
}

}  // namespace
}  // namespace tandrel
