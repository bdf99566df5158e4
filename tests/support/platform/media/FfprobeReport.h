// What ffprobe (the FFmpeg command-line reader, independent of our writer)
// reports of a movie: "-show_streams -show_format -of flat" as key/value
// pairs ("streams.stream.0.codec_name" -> "prores").
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vdtest {

struct FfprobeReport {
    std::map<std::string, std::string> values;
    bool ok = false;
    std::string get(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    std::string stream(int i, const std::string& key) const {
        return get("streams.stream." + std::to_string(i) + "." + key);
    }
    // The display rotation of stream `i` (its side data); nullopt when it has none.
    std::optional<int> rotation(int i) const {
        const std::string prefix = "streams.stream." + std::to_string(i) + ".side_data_list.";
        for (const auto& [k, v] : values)
            if (k.rfind(prefix, 0) == 0 && k.size() > 9 && k.compare(k.size() - 9, 9, ".rotation") == 0)
                return std::stoi(v);
        return std::nullopt;
    }
    int streamCount() const { return std::stoi(get("format.nb_streams").empty() ? "0" : get("format.nb_streams")); }
};

inline FfprobeReport ffprobe(const std::filesystem::path& file) {
    FfprobeReport r;
    const std::string cmd = "ffprobe -v error -count_frames -show_streams -show_format -of flat '" +
                            file.string() + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto eq = s.find('=');
        if (eq == std::string::npos) continue;
        std::string v = s.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        r.values[s.substr(0, eq)] = v;
    }
    r.ok = ::pclose(p) == 0 && !r.values.empty();
    return r;
}

}  // namespace vdtest
