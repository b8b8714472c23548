// Writers of the records' JSON forms. Members are inserted in the order of
// the record so the compact text and the envelope value agree by construction.
#include "model/json.hpp"

namespace quorvane_core::model {

namespace {

template <class T>
Json optional_number(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

Json strings(const std::vector<std::string>& list) {
    Json a = Json::array();
    for (const auto& s : list) a.push_back(s);
    return a;
}

}  // namespace

Json to_json(const EnvVar& v) {
    Json j = Json::object();
    j["key"] = v.key;
    j["value"] = v.value;
    j["secret"] = v.secret;
    j["hasSecret"] = v.has_secret;
    return j;
}

Json to_json(const RunConfig& v) {
    Json j = Json::object();
    j["id"] = v.id;
    j["projectId"] = v.project_id;
    j["name"] = v.name;
    j["javaHome"] = v.java_home;
    j["workingDirectory"] = v.working_directory;
    j["springProfile"] = v.spring_profile;
    j["jvmArgs"] = v.jvm_args;
    j["programArgs"] = v.program_args;
    j["buildArgs"] = v.build_args;
    j["envVars"] = to_json(v.env_vars);
    j["isDefault"] = v.is_default;
    j["readyMode"] = v.ready_mode;
    j["readyUrl"] = v.ready_url;
    j["jarPath"] = v.jar_path;
    j["mavenHome"] = v.maven_home;
    j["userSettingsFile"] = v.user_settings_file;
    j["userSettingsOverride"] = v.user_settings_override;
    j["localRepository"] = v.local_repository;
    j["localRepositoryOverride"] = v.local_repository_override;
    j["script"] = v.script;
    j["nodePath"] = v.node_path;
    return j;
}

Json to_json(const RunSnapshot& v) {
    Json j = Json::object();
    j["projectId"] = v.project_id;
    j["instanceId"] = v.instance_id;
    j["configId"] = v.config_id;
    j["status"] = std::string(to_text(v.status));
    j["pid"] = optional_number(v.pid);
    j["alive"] = v.alive;
    j["startedAt"] = v.started_at;
    j["stoppedAt"] = v.stopped_at;
    j["exitCode"] = optional_number(v.exit_code);
    j["errorMessage"] = v.error_message;
    j["uptimeSeconds"] = v.uptime_seconds;
    return j;
}

Json to_json(const ScriptRun& v) {
    Json j = Json::object();
    j["projectId"] = v.project_id;
    j["script"] = v.script;
    j["running"] = v.running;
    j["cancelling"] = v.cancelling;
    j["startedAt"] = v.started_at;
    j["finishedAt"] = v.finished_at;
    j["exitCode"] = optional_number(v.exit_code);
    j["errorMessage"] = v.error_message;
    return j;
}

Json to_json(const ProjectView& v) {
    Json j = Json::object();
    j["id"] = v.id;
    j["name"] = v.name;
    j["path"] = v.path;
    j["buildType"] = std::string(to_text(v.build_type));
    j["springBoot"] = v.spring_boot;
    j["launcher"] = v.launcher;
    j["scripts"] = strings(v.scripts);
    // std::map orders by unsigned bytes, which is the order the form asks for.
    Json commands = Json::object();
    for (const auto& [name, command] : v.script_commands) commands[name] = command;
    j["scriptCommands"] = std::move(commands);
    j["packageScripts"] = strings(v.package_scripts);
    j["createdAt"] = v.created_at;
    j["lastUsedAt"] = v.last_used_at;
    j["autostart"] = v.autostart;
    j["run"] = to_json(v.run);
    return j;
}

Json to_json(const GroupMemberView& v) {
    Json j = Json::object();
    j["projectId"] = v.project_id;
    j["name"] = v.name;
    j["configId"] = v.config_id;
    j["configName"] = v.config_name;
    j["sortOrder"] = v.sort_order;
    return j;
}

Json to_json(const GroupView& v) {
    Json j = Json::object();
    j["id"] = v.id;
    j["name"] = v.name;
    j["sortOrder"] = v.sort_order;
    j["createdAt"] = v.created_at;
    j["members"] = to_json(v.members);
    return j;
}

Json to_json(const GroupMemberResult& v) {
    Json j = Json::object();
    j["projectId"] = v.project_id;
    j["name"] = v.name;
    j["outcome"] = std::string(to_text(v.outcome));
    j["message"] = v.message;
    return j;
}

Json to_json(const GroupActionResult& v) {
    Json j = Json::object();
    j["groupId"] = v.group_id;
    j["name"] = v.name;
    j["results"] = to_json(v.results);
    return j;
}

Json to_json(const LogLine& v) {
    Json j = Json::object();
    j["seq"] = v.seq;
    j["ts"] = v.ts;
    j["stream"] = v.stream;
    j["level"] = v.level;
    j["text"] = v.text;
    return j;
}

Json to_json(const LogBatch& v) {
    Json j = Json::object();
    j["lines"] = to_json(v.lines);
    j["reset"] = v.reset;
    j["lastSeq"] = v.last_seq;
    return j;
}

Json to_json(const MavenHomeInfo& v) {
    Json j = Json::object();
    j["version"] = v.version;
    j["error"] = v.error;
    return j;
}

Json to_json(const PackageVersion& v) {
    Json j = Json::object();
    j["version"] = v.version;
    j["files"] = strings(v.files);
    return j;
}

std::string env_vars_to_text(const std::vector<EnvVar>& vars) { return text::dump(to_json(vars)); }

}  // namespace quorvane_core::model
