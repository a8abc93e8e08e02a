#pragma once

#include <string>
#include <vector>

namespace tandrel::testing {

// Configuration files in the forms TOML allows, with the entries they declare. Some
// broke a line-based reading: a quoted name with a full stop or a blank, and a
// header-like line inside a multi-line string, gave overrides that stop the agent.
struct CodexConfigurationFixture {
    const char* name;
    const char* text;
    std::vector<std::string> mcpServers;
    std::vector<std::string> plugins;
};

inline const std::vector<CodexConfigurationFixture>& codexConfigurationFixtures() {
    static const std::vector<CodexConfigurationFixture> fixtures{
        {"server with a sub-table and a quoted plug-in with a full stop",
         "[mcp_servers.github]\ncommand = \"true\"\n[mcp_servers.github.env]\nTOKEN = \"x\"\n"
         "[plugins.\"docs.v2@market\"]\nenabled = true\n",
         {"github"},
         {"docs.v2@market"}},
        {"indented plug-in header and a bare plugins header",
         "[mcp_servers.a]\ncommand = \"true\"\n[mcp_servers.a.env]\nX = \"1\"\n  [plugins.b]\n  enabled = true\n"
         "[plugins]\n",
         {"a"},
         {"b"}},
        {"quoted server name with a full stop", "[mcp_servers.\"docs.v2\"]\ncommand = \"true\"\n", {"docs.v2"}, {}},
        {"quoted server name with a blank", "[mcp_servers.\"my server\"]\ncommand = \"true\"\n", {"my server"}, {}},
        {"header-like line inside a multi-line string",
         "[mcp_servers.real]\ncommand = \"true\"\nargs = [\"\"\"\n[mcp_servers.fake]\n\"\"\"]\n",
         {"real"},
         {}},
        {"blanks inside the header", "[ mcp_servers.spaced ]\ncommand = \"true\"\n", {"spaced"}, {}},
        {"dotted keys", "mcp_servers.dotted.command = \"true\"\n", {"dotted"}, {}},
        {"inline table", "mcp_servers = { inline = { command = \"true\" } }\n", {"inline"}, {}},
        {"quote and backslash in a literal name", "[mcp_servers.'q\"x\\y']\ncommand = \"true\"\n", {"q\"x\\y"}, {}},
        {"no tools", "model = \"gpt-5.6-luna\"\n", {}, {}},
    };
    return fixtures;
}

}  // namespace tandrel::testing
