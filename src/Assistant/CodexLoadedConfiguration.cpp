/*
 * Judges the configuration that a running agent reports it has loaded, and fills one
 * CodexLoadedConfigurationVerdict. Judge walks the reported config and its layers, then the
 * requirements, then a thread's hooks when they were given. What the program cannot switch off
 * itself becomes a problem, and what the workspace's requirements force becomes
 * forbiddenByWorkspace; for each, only the first text is kept. Tool servers, plug-ins and features
 * the program can switch off become switchOffs entries for codexSwitchOffArguments. The verdict
 * also gathers a text listing of the layers and requirements, and the features the requirements
 * turn on.
 */
#include "Assistant/CodexLoadedConfiguration.h"

#include <algorithm>

namespace tandrel {

using nlohmann::json;

namespace {

// Disabled entries keep a transport of the kind the agent reported: the agent checks
// each layer's tables as it merges them, and refuses a tool server with no command and
// no address, or with both.
const std::string switchedOffCommandServer = "{command=\"/bin/false\",enabled=false}";
// Only the url field matters here: it gives the entry the transport kind it was reported with, and
// enabled=false is what switches it off.
const std::string switchedOffAddressServer = "{url=\"http://127.0.0.1:9/\",enabled=false}";
const std::string switchedOffEntry = "{enabled=false}";

// Returns null when `object` is not an object or lacks `key`. Callers can therefore look up
// members of any reported value without checking its type first.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An explicit JSON null counts as absent, so a reported "plugins": null is treated like no
// plug-ins.
bool isNullOrAbsent(const json* value) { return value == nullptr || value->is_null(); }

bool isSwitchedOffFeature(const std::string& name) {
    return std::find(std::begin(codexSwitchedOffFeatures), std::end(codexSwitchedOffFeatures), name) !=
           std::end(codexSwitchedOffFeatures);
}

// Non-string entries never match. A value that is not an array lists nothing, so a requirement
// given as a bare string fails its check.
bool listsString(const json& list, std::string_view text) {
    return list.is_array() && std::any_of(list.begin(), list.end(), [&](const json& entry) {
               return entry.is_string() && entry.get_ref<const std::string&>() == text;
           });
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// Holds references to its inputs and collects everything into verdict_, which verdict() moves out
// at the end.
class Judge {
public:
    Judge(const CodexLoadedConfiguration& loaded, const std::filesystem::path& catalogue)
        : loaded_(loaded), catalogue_(catalogue) {}

    // When config is missing, the requirements and hooks are still checked, so a workspace's
    // prohibition is found even then. Because only the first problem is kept, the order of these
    // calls decides which text is reported.
    CodexLoadedConfigurationVerdict verdict() {
        const json* configuration = member(loaded_.configuration, "config");
        if (configuration == nullptr || !configuration->is_object()) {
            problem("its configuration was not reported");
        } else {
            layers();
            toolServers(*configuration);
            plugIns(*configuration);
            features(*configuration);
            settings(*configuration);
        }
        requirements();
        if (loaded_.threadHooks) threadHooks(*loaded_.threadHooks);
        return std::move(verdict_);
    }

private:
    // Keeps the first text only; later problems are dropped.
    void problem(std::string text) {
        if (!verdict_.problem) verdict_.problem = std::move(text);
    }
    void forbidden(std::string text) {
        if (!verdict_.forbiddenByWorkspace) verdict_.forbiddenByWorkspace = std::move(text);
    }
    void switchOff(const char* table, const std::string& name, const std::string& value) {
        verdict_.switchOffs.push_back(CodexSwitchOff{.table = table, .name = name, .value = value});
    }

    // Each layer adds one line: its name dumped as JSON (a string keeps its quotes), a space and
    // its version, plus " disabled" when a non-null disabledReason is given. For example, name
    // "user" and version "v1" give "\"user\" v1". The first layer of unknown form ends the walk,
    // and the lines already written stay.
    void layers() {
        const json* layers = member(loaded_.configuration, "layers");
        if (layers == nullptr || !layers->is_array()) return problem("its configuration layers were not reported");
        for (auto& layer : *layers) {
            const json* name = member(layer, "name");
            const json* version = member(layer, "version");
            if (name == nullptr || version == nullptr || !version->is_string())
                return problem("a configuration layer was reported in an unknown form");
            verdict_.layers += name->dump() + ' ' + version->get<std::string>();
            if (const json* disabled = member(layer, "disabledReason"); !isNullOrAbsent(disabled))
                verdict_.layers += " disabled";
            verdict_.layers += '\n';
        }
    }

    // A server reported with enabled exactly false is left alone; any other enabled value,
    // including none, counts as on. Command is tested before url, so a server reporting both is
    // switched off in the command form. A server with neither is a problem, since no switch-off
    // entry could be written for it.
    void toolServers(const json& configuration) {
        const json* servers = member(configuration, "mcp_servers");
        if (isNullOrAbsent(servers)) return;
        if (!servers->is_object()) return problem("its tool servers were reported in an unknown form");
        for (auto& [name, server] : servers->items()) {
            const json* enabled = member(server, "enabled");
            if (enabled != nullptr && *enabled == json(false)) continue;
            if (const json* command = member(server, "command"); command != nullptr && command->is_string()) {
                switchOff("mcp_servers", name, switchedOffCommandServer);
            } else if (const json* url = member(server, "url"); url != nullptr && url->is_string()) {
                switchOff("mcp_servers", name, switchedOffAddressServer);
            } else {
                problem("the tool server " + quoted(name) + " is on in a form this program does not know");
            }
        }
    }

    // Any plug-in whose enabled is not exactly false, including one without the field, gets
    // {enabled=false}.
    void plugIns(const json& configuration) {
        const json* plugins = member(configuration, "plugins");
        if (isNullOrAbsent(plugins)) return;
        if (!plugins->is_object()) return problem("its plug-ins were reported in an unknown form");
        for (auto& [name, plugin] : plugins->items()) {
            const json* enabled = member(plugin, "enabled");
            if (enabled == nullptr || *enabled != json(false)) switchOff("plugins", name, switchedOffEntry);
        }
    }

    // A listed feature that is missing or not false is a problem rather than a switch-off.
    void features(const json& configuration) {
        const json* features = member(configuration, "features");
        if (features == nullptr || !features->is_object()) return problem("its features were not reported");
        const json* origins = member(loaded_.configuration, "origins");
        for (auto feature : codexSwitchedOffFeatures) {
            const json* value = member(*features, std::string(feature).c_str());
            if (value == nullptr || *value != json(false))
                problem("the feature " + quoted(std::string(feature)) + " is not off");
        }
        // Other features that read true are switched off only when origins names a source for them
        // under "features.<name>". For example, features.foo true with origins["features.foo"]
        // present gives the switch-off features.foo=false. A feature with no origin entry, or any
        // feature when origins is absent, is left on.
        for (auto& [name, value] : features->items()) {
            if (value != json(true) || isSwitchedOffFeature(name)) continue;
            // On by the agent's own default: what the model is given with it was checked.
            const json* origin = origins ? member(*origins, ("features." + name).c_str()) : nullptr;
            if (origin != nullptr) switchOff("features", name, "false");
        }
    }

    // notify may be absent, null or an empty array; anything else is a problem. web_search must be
    // the string "disabled". model_catalog_json must equal the catalogue path's string exactly, so
    // a differently spelt path to the same file fails.
    void settings(const json& configuration) {
        const json* notify = member(configuration, "notify");
        if (!isNullOrAbsent(notify) && !(notify->is_array() && notify->empty()))
            problem("a program is run after every turn (notify)");
        const json* webSearch = member(configuration, "web_search");
        if (webSearch == nullptr || *webSearch != json("disabled")) problem("web search is not off");
        const json* catalogue = member(configuration, "model_catalog_json");
        if (catalogue == nullptr || *catalogue != json(catalogue_.string()))
            problem("it does not use the program's model catalogue");
    }

    // The requirements object is recorded in the layer listing as one dumped line.
    void requirements() {
        const json* requirements = member(loaded_.requirements, "requirements");
        if (isNullOrAbsent(requirements)) return;
        if (!requirements->is_object()) return problem("its requirements were reported in an unknown form");
        // Requirements come in layers of their own, which config/read does not list.
        verdict_.layers += "requirements " + requirements->dump() + '\n';
        if (const json* required = member(*requirements, "featureRequirements"); !isNullOrAbsent(required)) {
            if (!required->is_object()) return problem("its required features were reported in an unknown form");
            // A required feature that is on the switched-off list is forbidden by the workspace. A
            // name that is not a bare key is a problem. The rest go into requiredFeatures. Entries
            // that are not exactly true are skipped.
            for (auto& [name, value] : required->items()) {
                if (value != json(true)) continue;
                if (isSwitchedOffFeature(name)) {
                    forbidden("it requires the feature " + quoted(name));
                } else if (!isBareTomlKey(name)) {
                    // It goes into a -c key of the prompt check, which would read more into it.
                    problem("it requires a feature named " + quoted(name));
                } else {
                    verdict_.requiredFeatures.push_back(name);
                }
            }
        }
        // Each allowed-list check passes when the list is absent or null, or when it contains the
        // needed string. A list that is not an array fails.
        if (const json* modes = member(*requirements, "allowedWebSearchModes");
            !isNullOrAbsent(modes) && !listsString(*modes, "disabled"))
            forbidden("it does not allow web search to be off");
        if (const json* policies = member(*requirements, "allowedApprovalPolicies");
            !isNullOrAbsent(policies) && !listsString(*policies, "never"))
            forbidden("it does not allow the approval policy \u201Cnever\u201D");
        if (const json* modes = member(*requirements, "allowedSandboxModes");
            !isNullOrAbsent(modes) && !listsString(*modes, "read-only"))
            forbidden("it does not allow the read-only sandbox");
        // Any non-null modelCatalogJson requirement is forbidden, whatever it names.
        if (const json* catalogue = member(*requirements, "modelCatalogJson"); !isNullOrAbsent(catalogue))
            forbidden("it names a model catalogue of its own");
    }

    // Expects data to be an array of entries, each with a hooks array, and stops at the first one
    // of another form. Any hook at all counts: one with isManaged true is forbidden by the
    // workspace, any other is a problem. Empty hooks arrays pass.
    void threadHooks(const json& answer) {
        const json* entries = member(answer, "data");
        if (entries == nullptr || !entries->is_array()) return problem("the thread's hooks were not reported");
        for (auto& entry : *entries) {
            const json* hooks = member(entry, "hooks");
            if (hooks == nullptr || !hooks->is_array()) return problem("the thread's hooks were not reported");
            for (auto& hook : *hooks) {
                const json* managed = member(hook, "isManaged");
                if (managed != nullptr && *managed == json(true)) {
                    forbidden("it runs hooks of its own on the agent's events");
                } else {
                    problem("a hook runs on the agent's events");
                }
            }
        }
    }

    // These are references, not copies, so the loaded configuration and the catalogue path must
    // outlive the Judge.
    const CodexLoadedConfiguration& loaded_;
    const std::filesystem::path& catalogue_;
    CodexLoadedConfigurationVerdict verdict_;
};

}  // namespace

// A fresh Judge for each call, used within one expression, so no state carries over between
// judgements and its references stay valid.
CodexLoadedConfigurationVerdict judgeLoadedConfiguration(const CodexLoadedConfiguration& loaded,
                                                         const std::filesystem::path& catalogue) {
    return Judge(loaded, catalogue).verdict();
}

}  // namespace tandrel
