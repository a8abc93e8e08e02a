#pragma once

// What the fixture module's entry returns: how often its entry ran.
struct FixtureModule {
    virtual ~FixtureModule() = default;
    virtual int entryCalls() const = 0;
};
