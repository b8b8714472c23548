// A SAX reader of the release record. The DOM parse would let a repeated key
// silently win; the record must be refused instead. nlohmann's SAX parser keeps
// its own stack, so deep nesting in a large body cannot exhaust the C stack.

#include "updater/release.hpp"

#include <limits>
#include <vector>

#include "text/text.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

using Json = quorvane_core::text::Json;

// Turns the JSON text of a release record into an Envelope and then into one of four outcomes. The
// parser reports each token to ReleaseSax, which keeps a stack with one frame per open object or
// array; a frame knows which keys are listed at its level and which record its values go into.
// Values of unlisted keys are passed over with everything nested in them, while a misfit under a
// listed key returns false and stops the parse. read_release calls parse_envelope and sorts the
// result by code and data.
enum class Kind { Envelope, Release, Platform, Artifact, Skip };

// Listed keys of each record and what their value must be.
enum class Want { Text, Code, ReleaseObj, PlatformObj, ArtifactObj };

struct KeyDef {
    std::string_view name;
    Want want;
};

// A key's position in its table is both its bit in Frame::seen and the value of Frame::key, so a
// table can hold no more keys than an unsigned has bits.
constexpr KeyDef envelope_keys[] = {
    {"code", Want::Code}, {"message", Want::Text}, {"data", Want::ReleaseObj}};
constexpr KeyDef release_keys[] = {
    {"version", Want::Text},          {"releaseNotes", Want::Text},
    {"updatePolicy", Want::Text},     {"minSupportedVersion", Want::Text},
    {"mac", Want::PlatformObj},       {"win", Want::PlatformObj},
    {"linux", Want::PlatformObj}};
// The order is relied on: start_object takes index 0 as the updater and anything else as the
// installer.
constexpr KeyDef platform_keys[] = {{"updater", Want::ArtifactObj},
                                    {"installer", Want::ArtifactObj}};
constexpr KeyDef artifact_keys[] = {
    {"fileUrl", Want::Text}, {"fileName", Want::Text}, {"sha512", Want::Text}};

std::span<const KeyDef> keys_of(Kind k) {
    switch (k) {
        case Kind::Envelope: return envelope_keys;
        case Kind::Release: return release_keys;
        case Kind::Platform: return platform_keys;
        case Kind::Artifact: return artifact_keys;
        case Kind::Skip: break;
    }
    return {};
}

// The record pointer leads into the envelope being filled and is not owned. It stays valid while
// the frame is open because a repeated listed key is refused, so no optional is emplaced a second
// time.
struct Frame {
    Kind kind;
    void* record;         // Envelope*, CurrentRelease*, PlatformPackage*, Artifact*
    unsigned seen = 0;    // bit per listed key
    int key = -1;         // index of the current listed key, -1 for an unknown one
};

class ReleaseSax : public nlohmann::json_sax<Json> {
public:
    Envelope envelope;
    // Needed because Envelope::code defaults to 0, which read_release takes as success; a body
    // without a code must not pass for one.
    bool code_seen = false;
    bool done = false;

    bool null() override { return scalar(Value::Null); }
    bool boolean(bool) override { return scalar(Value::Other); }
    // The parser delivers negative integers here and the others through number_unsigned, so both
    // have to handle the code. Values outside int32_t are refused, not cut down: 2147483648 ends
    // the parse.
    bool number_integer(number_integer_t v) override {
        if (in_value_of(Want::Code)) {
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                return false;
            envelope.code = static_cast<int32_t>(v);
            code_seen = true;
            return true;
        }
        return scalar(Value::Other);
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (in_value_of(Want::Code)) {
            if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
            envelope.code = static_cast<int32_t>(v);
            code_seen = true;
            return true;
        }
        return scalar(Value::Other);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other); }
    // An empty string is stored as present, unlike null, which leaves the field unset.
    bool string(string_t& s) override {
        if (in_value_of(Want::Text)) {
            text_slot() = s;
            return true;
        }
        return scalar(Value::Other);
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (frames_.empty()) {
            // Only one top-level object is accepted.
            if (done) return false;
            frames_.push_back({Kind::Envelope, &envelope});
            return true;
        }
        Frame& top = frames_.back();
        // Below an unlisted key everything becomes a Skip frame, so a "code" nested in there is
        // never mistaken for the envelope's own.
        if (top.kind == Kind::Skip || top.key < 0) {
            frames_.push_back({Kind::Skip, nullptr});
            return true;
        }
        switch (keys_of(top.kind)[static_cast<size_t>(top.key)].want) {
            case Want::ReleaseObj: {
                auto* env = static_cast<Envelope*>(top.record);
                // The record is emplaced on opening, so an empty object counts as present: "data":
                // {} gives a release with no fields set, while "data": null gives none.
                frames_.push_back({Kind::Release, &env->data.emplace()});
                return true;
            }
            case Want::PlatformObj: {
                auto& slot = platform_slot(top);
                frames_.push_back({Kind::Platform, &slot.emplace()});
                return true;
            }
            case Want::ArtifactObj: {
                auto* p = static_cast<PlatformPackage*>(top.record);
                auto& slot = top.key == 0 ? p->updater : p->installer;
                frames_.push_back({Kind::Artifact, &slot.emplace()});
                return true;
            }
            // An object where a text or the code is wanted is a wrong type.
            default: return false;
        }
    }
    bool key(string_t& k) override {
        Frame& top = frames_.back();
        if (top.kind == Kind::Skip) return true;
        // Reset before the search; otherwise the value of an unlisted key would be handled as that
        // of the listed key before it.
        top.key = -1;
        auto defs = keys_of(top.kind);
        for (size_t i = 0; i < defs.size(); ++i) {
            if (defs[i].name == k) {
                // "data" is index 2 and sets bit 4, so a second "data" in the same object finds
                // the bit set and ends the parse. Unlisted keys may repeat.
                if (top.seen & (1u << i)) return false;
                top.seen |= 1u << i;
                top.key = static_cast<int>(i);
                break;
            }
        }
        return true;
    }
    bool end_object() override {
        Frame f = frames_.back();
        frames_.pop_back();
        if (f.kind == Kind::Envelope) {
            done = true;
            // A missing code can only be known once the outermost object closes.
            return code_seen;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (frames_.empty()) return false;
        Frame& top = frames_.back();
        // No listed key takes an array. Under an unlisted key the array gets a Skip frame, which
        // lets its elements through whatever their type.
        if (top.kind != Kind::Skip && top.key >= 0) return false;
        frames_.push_back({Kind::Skip, nullptr});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Value { Null, Other };
    std::vector<Frame> frames_;

    // True when the current value belongs to a listed key wanting `w`.
    bool in_value_of(Want w) const {
        if (frames_.empty()) return false;
        const Frame& top = frames_.back();
        if (top.kind == Kind::Skip || top.key < 0) return false;
        return keys_of(top.kind)[static_cast<size_t>(top.key)].want == w;
    }

    // A scalar that is not a wanted string or code: fine inside skipped
    // values and for unknown keys; null is "missing" for optional keys.
    bool scalar(Value v) {
        if (frames_.empty()) return false;  // the top level must be an object
        const Frame& top = frames_.back();
        if (top.kind == Kind::Skip || top.key < 0) return true;
        Want w = keys_of(top.kind)[static_cast<size_t>(top.key)].want;
        // "message": null is accepted and leaves the message unset, "message": 5 is refused, and a
        // null code is refused since the code is required.
        return v == Value::Null && w != Want::Code;
    }

    // Call only after in_value_of(Want::Text) has returned true: the top frame then has a listed
    // key, and its kind tells which type the record pointer is cast to.
    std::optional<std::string>& text_slot() {
        Frame& top = frames_.back();
        std::string_view name = keys_of(top.kind)[static_cast<size_t>(top.key)].name;
        switch (top.kind) {
            case Kind::Envelope: return static_cast<Envelope*>(top.record)->message;
            case Kind::Release: {
                auto* r = static_cast<CurrentRelease*>(top.record);
                if (name == "version") return r->version;
                if (name == "releaseNotes") return r->release_notes;
                if (name == "updatePolicy") return r->update_policy;
                return r->min_supported_version;
            }
            default: {
                auto* a = static_cast<Artifact*>(top.record);
                if (name == "fileUrl") return a->file_url;
                if (name == "fileName") return a->file_name;
                return a->sha512;
            }
        }
    }

    // Reached only for keys wanting a PlatformObj, which only the release table lists; hence the
    // cast, and "linux" as the remaining case.
    static std::optional<PlatformPackage>& platform_slot(Frame& top) {
        auto* r = static_cast<CurrentRelease*>(top.record);
        std::string_view name = keys_of(top.kind)[static_cast<size_t>(top.key)].name;
        if (name == "mac") return r->mac;
        if (name == "win") return r->win;
        return r->linux_;
    }
};

}  // namespace

std::optional<Envelope> parse_envelope(std::string_view body) {
    std::string text = quorvane_core::text::utf8_lossy(body);
    // The JSON parser would skip a leading byte-order mark by itself, so it has to be refused
    // before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    ReleaseSax sax;
    bool ok = false;
    try {
        ok = Json::sax_parse(text, &sax);
    } catch (...) {
        ok = false;
    }
    // A stopped or failed parse may leave the envelope half filled; it is dropped whole.
    if (!ok || !sax.done) return std::nullopt;
    return std::move(sax.envelope);
}

// An unreadable body returns the default kind, Unreadable. The code is looked at before the data,
// so a nonzero code is a failure even when a release came with it.
ReleaseReading read_release(std::string_view body) {
    ReleaseReading out;
    auto env = parse_envelope(body);
    if (!env) return out;
    if (env->code != 0) {
        out.kind = ReleaseReading::Failure;
        out.message = env->message ? *env->message : std::string("暂无已发布版本");
        return out;
    }
    if (!env->data) {
        out.kind = ReleaseReading::NoRelease;
        return out;
    }
    out.kind = ReleaseReading::Release;
    out.release = std::move(*env->data);
    return out;
}

}  // namespace quorvane_desktop_lib::updater
