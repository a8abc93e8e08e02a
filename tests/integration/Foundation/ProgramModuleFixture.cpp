// A module for the loader's tests: its entry counts its calls.
#include "ProgramModuleFixture.h"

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
