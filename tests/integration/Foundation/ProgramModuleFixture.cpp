// A module for the loader's tests: its entry counts its calls.
#include "ProgramModuleFixture.h"

#include <stdexcept>
#include <string>

namespace {

int calls = 0;

struct Fixture final : FixtureModule {
    int entryCalls() const override { return calls; }
};

}  // namespace

extern "C" FixtureModule* fixtureModuleEntry() {
    static Fixture fixture;
    ++calls;
    return &fixture;
}

// Entries that fail: each call is told in what it gives, so a second load shows.
extern "C" FixtureModule* fixtureModuleEntryGivingNothing() {
    ++calls;
    return nullptr;
}

extern "C" FixtureModule* fixtureModuleEntryThrowing() {
    ++calls;
    throw std::runtime_error("entry call " + std::to_string(calls));
}
