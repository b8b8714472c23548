// Run configurations and their secret variables. A secret value lives only
// in the secret store, under "{configId}:{key}"; the row keeps the variable
// with an empty value.

#include <set>

#include "engine/run_configs.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

namespace {

// The stored configuration `id`; NotFound when there is none.
Result<model::RunConfig> stored_config(store::Store& s, std::string_view id) {
    // Two layers to open: the Result says whether the read worked, the optional inside whether the
    // row exists.
    auto c = s.config(id);
    if (!c) return fail(c.error());
    if (!*c) return fail(Error::not_found());
    return std::move(**c);
}

}  // namespace

// Prepares a configuration for callers outside: they learn whether a secret exists, not what it
// is. A secret store that cannot be read is an error and is not reported as a missing secret.
Result<model::RunConfig> RunConfigs::present_config(model::RunConfig cfg) {
    for (auto& v : cfg.env_vars) {
        if (!v.secret) continue;
        auto got = ctx_->secrets->get(secret_account(cfg.id, v.key));
        if (!got) return fail(got.error());
        v.has_secret = got->has_value();
        v.value.clear();
    }
    return cfg;
}

// Secrets are written while the loop runs, so an error midway leaves earlier items in the store;
// add_project removes them itself. The returned list is what belongs in the row.
Result<std::vector<model::EnvVar>> RunConfigs::persist_env(std::string_view config_id,
                                                           const std::vector<model::EnvVar>& edited,
                                                           const std::vector<model::EnvVar>& previous) {
    std::set<std::string, std::less<>> seen;
    std::vector<model::EnvVar> out;
    for (const auto& v : edited) {
        const std::string key(text::trim(v.key));
        // A variable with a blank key is dropped without an error, and several blank ones do not
        // count as duplicates.
        if (key.empty()) continue;
        // Compared after trimming: "PORT" and " PORT " are the same variable and the second one is
        // refused.
        if (!seen.insert(key).second) return fail(Error::invalid("环境变量重复: " + key));
        const std::string acct = secret_account(config_id, key);
        if (v.secret) {
            if (!v.value.empty()) {
                if (auto ok = ctx_->secrets->set(acct, v.value); !ok) return fail(ok.error());
            } else {
                // Left empty in the editor: keep the stored value as it is.
                auto got = ctx_->secrets->get(acct);
                if (!got) return fail(got.error());
                // An empty value is accepted only when there is something to keep, so a new secret
                // variable must come with its value.
                if (!*got) return fail(Error::invalid("请填写环境变量 " + key + " 的秘密值"));
            }
            // The value stays out of the row, and has_secret is left false because present_config
            // works it out from the secret store on each reading.
            out.push_back({key, {}, true, false});
        } else {
            // A value left from a time when the variable was secret.
            (void)ctx_->secrets->remove(acct);
            out.push_back({key, v.value, false, false});
        }
    }
    // Handles variables that were taken out or renamed. With secrets A and B before and only a
    // plain A now, A's item went in the loop above and B's goes here.
    for (const auto& v : previous)
        if (v.secret && !seen.contains(v.key)) (void)ctx_->secrets->remove(secret_account(config_id, v.key));
    return out;
}

// Builds the account names from cfg.id and the keys as they stand, so both must match what
// persist_env used, trimmed keys included.
void RunConfigs::delete_secret_values(const model::RunConfig& cfg) {
    for (const auto& v : cfg.env_vars)
        if (v.secret) (void)ctx_->secrets->remove(secret_account(cfg.id, v.key));
}

Result<std::vector<model::RunConfig>> RunConfigs::list_configs(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    auto list = ctx_->store.with([&](store::Store& s) { return s.list_configs(project_id); });
    if (!list) return fail(list.error());
    std::vector<model::RunConfig> out;
    out.reserve(list->size());
    for (auto& c : *list) {
        auto shown = present_config(std::move(c));
        // One secret that cannot be read fails the whole list.
        if (!shown) return fail(shown.error());
        out.push_back(std::move(*shown));
    }
    return out;
}

// Checks first, then writes the secrets, then the row, and finally reads the row back for the
// answer. A blank id means a new configuration.
Result<model::RunConfig> RunConfigs::save_config(model::RunConfig cfg) {
    if (auto p = ctx_->ensure_project(cfg.project_id); !p) return fail(p.error());
    if (text::trim(cfg.name).empty()) return fail(Error::invalid("配置名称不能为空"));

    const bool is_new = text::trim(cfg.id).empty();
    std::vector<model::EnvVar> previous;
    if (is_new) {
        // Needed before persist_env, which files the secrets under this id.
        auto id = new_id();
        if (!id) return fail(id.error());
        cfg.id = std::move(*id);
    } else {
        // Checked before any secret is written.
        auto stored = ctx_->store.with([&](store::Store& s) { return stored_config(s, cfg.id); });
        if (!stored) return fail(stored.error());
        if (stored->project_id != cfg.project_id) return fail(Error::invalid("配置不属于该项目"));
        // Lets persist_env find the secret variables that the edit no longer contains.
        previous = std::move(stored->env_vars);
    }

    auto env = persist_env(cfg.id, cfg.env_vars, previous);
    if (!env) return fail(env.error());
    cfg.env_vars = std::move(*env);
    if (text::trim(cfg.ready_mode).empty()) cfg.ready_mode = "auto";

    // Check, write and default handling share one hold of the store, so nothing can come between
    // them.
    Status written = ctx_->store.with([&](store::Store& s) -> Status {
        if (!is_new) {
            // Existence and owner again under this hold: an update of a
            // vanished row would change nothing and still succeed.
            auto stored = stored_config(s, cfg.id);
            if (!stored) return fail(stored.error());
            if (stored->project_id != cfg.project_id) return fail(Error::invalid("配置不属于该项目"));
        }
        if (auto ok = s.save_config(cfg, is_new); !ok) return ok;
        // This configuration may have been the default until now; promote_default runs in the same
        // hold, before others can see the change.
        if (!cfg.is_default) return s.promote_default(cfg.project_id);
        return {};
    });
    if (!written) return fail(written.error());

    // Read back because the row may differ from cfg once promote_default has run.
    auto saved = ctx_->store.with([&](store::Store& s) { return stored_config(s, cfg.id); });
    if (!saved) return fail(saved.error());
    return present_config(std::move(*saved));
}

// Secrets are filed by configuration id, so copying the row is not enough: each value is read from
// the source's account and stored again under the copy's id.
Result<model::RunConfig> RunConfigs::duplicate_config(std::string_view config_id) {
    auto source = ctx_->store.with([&](store::Store& s) { return stored_config(s, config_id); });
    if (!source) return fail(source.error());
    auto id = new_id();
    if (!id) return fail(id.error());
    model::RunConfig copy = *source;
    copy.id = std::move(*id);
    copy.name = source->name + " 副本";
    // The source keeps its role as default; the copy does not compete for it.
    copy.is_default = false;
    for (const auto& v : copy.env_vars) {
        if (!v.secret) continue;
        auto got = ctx_->secrets->get(secret_account(source->id, v.key));
        if (!got) return fail(got.error());
        if (!*got) continue;  // the copy then shows hasSecret false for it
        if (auto ok = ctx_->secrets->set(secret_account(copy.id, v.key), **got); !ok) return fail(ok.error());
    }
    if (auto ok = ctx_->store.with([&](store::Store& s) { return s.save_config(copy, true); }); !ok)
        return fail(ok.error());
    return present_config(std::move(copy));
}

// The row is read first because its project id is needed for the checks and its variables name the
// secrets to remove after the deletion.
Status RunConfigs::delete_config(std::string_view config_id) {
    auto cfg = ctx_->store.with([&](store::Store& s) { return stored_config(s, config_id); });
    if (!cfg) return fail(cfg.error());
    if (runs_->config_in_use(cfg->project_id, cfg->id))
        return fail(Error::invalid("这套配置正在使用，请先停止项目"));

    Status done = ctx_->store.with([&](store::Store& s) { return s.delete_config(config_id, cfg->project_id); });
    // Secrets go only once their row is gone, so a failed deletion keeps a
    // configuration whole.
    if (done) delete_secret_values(*cfg);
    return done;
}

}  // namespace quorvane_core::engine
