/*
 * Provides one TextInserter over doubles of every platform port for the insertion tests. Sleeps,
 * synthesized keystrokes, application changes and edits to focused fields all go into one
 * InsertionJournal, so a test can compare their exact order. focus() sets up the desktop around a
 * fake field, and inserter() builds the inserter on first use and reuses it for the rest of the
 * test.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Insertion/AccessibilityManager.h"
#include "Insertion/TextInserter.h"
#include "Settings/SettingsManager.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Insertion/FakeAccessibilityService.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Insertion/FakeRunningApplications.h"
#include "doubles/Insertion/InsertionJournal.h"
#include "doubles/Insertion/RecordingKeystrokeSynthesizer.h"
#include "doubles/Insertion/RecordingSleeper.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Settings/FakeUserDefaults.h"

namespace tandrel::testing {

// A text inserter over doubles of every port, all writing into one journal.
class InsertionFixture : public ::testing::Test {
public:
    // Wires the journal into the doubles that write to it; fields are wired by focus().
    InsertionFixture() {
        sleeper.journal = &journal;
        keystrokes.journal = &journal;
        applications.journal = &journal;
    }

    // Built on the first call and kept, so successive insertText calls in one test go through the
    // same inserter, as the two-paste and resume tests need.
    TextInserter& inserter() {
        if (!inserter_) {
            inserter_ = std::make_unique<TextInserter>(
                settings, manager,
                TextInserter::Platform{accessibility, applications, keystrokes, pasteboard, sleeper, mainQueue});
        }
        return *inserter_;
    }

    // The focus on `field` of application `pid`, which the desktop knows by name.
    void focus(const FakeElementRef& field, std::int32_t pid = 100, std::string name = "Editor",
               std::string bundle = "org.example.editor") {
        // Makes the field, its application element, the system-wide focus and the
        // running-application entry all agree on pid; calling again with the same pid replaces
        // that process's entries.
        field->pid = pid;
        field->journal = &journal;
        auto application = FakeAccessibilityElement::make("app-" + std::to_string(pid), "AXApplication");
        application->pid = pid;
        application->set(AXAttribute::focusedUIElement, ElementRef(field));
        accessibility.systemWide->set(AXAttribute::focusedUIElement, ElementRef(field));
        accessibility.systemWide->set(AXAttribute::focusedApplication, ElementRef(application));
        accessibility.applications[pid] = application;
        applications.running[pid] = RunningApplication{std::move(bundle), std::move(name)};
        applications.frontmost = pid;
    }

    // Declared first, so it is built before anything can log and destroyed after everything else.
    ScopedLogCapture log;
    InsertionJournal journal;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    // Members are built in declaration order, so defaults, loginItem and trust must stay above the
    // objects built from them.
    SettingsManager settings{defaults, loginItem};
    FakeAccessibilityService accessibility;
    FakeAccessibilityTrust trust;
    AccessibilityManager manager{trust};
    FakeRunningApplications applications;
    RecordingKeystrokeSynthesizer keystrokes;
    FakePasteboard pasteboard;
    RecordingSleeper sleeper;
    ManualMainQueue mainQueue;

private:
    // Declared last, so it is destroyed first, before the doubles it refers to.
    std::unique_ptr<TextInserter> inserter_;
};

}  // namespace tandrel::testing
