#include "Assistant/CodexLoadedConfigurationQuery.h"

#include <memory>

namespace tandrel {

using nlohmann::json;

void queryLoadedConfiguration(const CodexAgentRequest& agent, const std::filesystem::path& workspace,
                              std::optional<std::string> threadID,
                              CodexCompletion<CodexLoadedConfiguration> completion) {
    using Outcome = CodexResult<CodexLoadedConfiguration>;
    auto loaded = std::make_shared<CodexLoadedConfiguration>();
    auto askHooks = [agent, threadID, loaded, completion]() {
        if (!threadID) return completion(Outcome::success(std::move(*loaded)));
        agent("hooks/list", json{{"threadId", *threadID}}, [loaded, completion](CodexResult<json> hooks) {
            if (!hooks) return completion(Outcome::failure(hooks.error()));
            loaded->threadHooks = std::move(hooks).value();
            completion(Outcome::success(std::move(*loaded)));
        });
    };
    agent("config/read", json{{"includeLayers", true}, {"cwd", workspace.string()}},
          [agent, loaded, askHooks, completion](CodexResult<json> configuration) {
              if (!configuration) return completion(Outcome::failure(configuration.error()));
              loaded->configuration = std::move(configuration).value();
              agent("configRequirements/read", nullptr, [loaded, askHooks, completion](CodexResult<json> requirements) {
                  if (!requirements) return completion(Outcome::failure(requirements.error()));
                  loaded->requirements = std::move(requirements).value();
                  askHooks();
              });
          });
}

}  // namespace tandrel
