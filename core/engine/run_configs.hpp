#pragma once
// Run configurations and their secret variables. A secret value lives only
// in the secret store under "{configId}:{key}"; the row keeps the variable
// with an empty value. No lock of its own: the store and the secret store
// keep themselves consistent, and a configuration in use is asked of Runs.

#include <memory>
#include <string_view>
#include <vector>

#include "engine/context.hpp"
#include "engine/runs.hpp"

namespace quorvane_core::engine {

class RunConfigs {
public:
    RunConfigs(std::shared_ptr<Context> ctx, std::shared_ptr<Runs> runs)
        : ctx_(std::move(ctx)), runs_(std::move(runs)) {}

    Result<std::vector<model::RunConfig>> list_configs(std::string_view project_id);
    Result<model::RunConfig> save_config(model::RunConfig cfg);
    Result<model::RunConfig> duplicate_config(std::string_view config_id);
    Status delete_config(std::string_view config_id);

    // The variables of a configuration as they are written: keys trimmed and
    // unique, secret values moved into the secret store (an empty one keeps
    // the stored value), items of variables no longer secret removed.
    Result<std::vector<model::EnvVar>> persist_env(std::string_view config_id,
                                                   const std::vector<model::EnvVar>& edited,
                                                   const std::vector<model::EnvVar>& previous);
    // Failures are ignored: a leftover item is harmless.
    void delete_secret_values(const model::RunConfig& cfg);

private:
    // Secret values blanked, has_secret read from the secret store.
    Result<model::RunConfig> present_config(model::RunConfig cfg);

    const std::shared_ptr<Context> ctx_;
    const std::shared_ptr<Runs> runs_;
};

}  // namespace quorvane_core::engine
