#include "platform/foundation/Plist.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Files.h"

namespace platform::plist {
namespace {

constexpr double kAppleEpochOffset = 978307200.0;  // 2001-01-01 in Unix seconds
constexpr int kMaxDepth = 64;

std::optional<Value> fromNode(plist_t n, int depth) {
    if (!n || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(n)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(n, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(n, &u);
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(n, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(n, &s);
            Value v(std::string(s ? s : ""));
            std::free(s);
            return v;
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(n, &len);
            Data d(p, p + len);
            return Value(std::move(d));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(n, &sec, &usec);
            return Value(Date{kAppleEpochOffset + sec + usec / 1e6});
        }
        case PLIST_ARRAY: {
            Array a;
            uint32_t count = plist_array_get_size(n);
            a.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                auto v = fromNode(plist_array_get_item(n, i), depth + 1);
                if (!v) return std::nullopt;
                a.push_back(std::move(*v));
            }
            return Value(std::move(a));
        }
        case PLIST_DICT: {
            Dict d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(n, &it);
            while (it) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(n, it, &key, &val);
                if (!val) {
                    std::free(key);
                    break;
                }
                auto v = fromNode(val, depth + 1);
                if (!v) {
                    std::free(key);
                    std::free(it);
                    return std::nullopt;
                }
                d[key ? key : ""] = std::move(*v);
                std::free(key);
            }
            std::free(it);
            return Value(std::move(d));
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(n, &u);
            return Value(Dict{{"CF$UID", Value(static_cast<std::int64_t>(u))}});
        }
        default:
            return std::nullopt;
    }
}

plist_t toNode(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return plist_new_string("");
        case Value::Kind::Bool:
            return plist_new_bool(v.toBool() ? 1 : 0);
        case Value::Kind::Integer:
            return plist_new_uint(static_cast<uint64_t>(v.toInteger()));
        case Value::Kind::Real:
            return plist_new_real(v.toReal());
        case Value::Kind::String:
            return plist_new_string(v.string()->c_str());
        case Value::Kind::Data: {
            const Data& d = *v.data();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Kind::Date: {
            double rel = v.date()->secondsSince1970 - kAppleEpochOffset;
            double sec = std::floor(rel);
            return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>((rel - sec) * 1e6));
        }
        case Value::Kind::Array: {
            plist_t a = plist_new_array();
            for (const auto& e : *v.array()) plist_array_append_item(a, toNode(e));
            return a;
        }
        case Value::Kind::Dict: {
            plist_t d = plist_new_dict();
            for (const auto& [k, e] : *v.dict()) plist_dict_set_item(d, k.c_str(), toNode(e));
            return d;
        }
    }
    return plist_new_string("");
}

}  // namespace

std::optional<Value> parse(const void* bytes, size_t length) {
    if (!bytes || length < 8 || length > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    const char* p = static_cast<const char*>(bytes);
    if (std::memcmp(p, "bplist00", 8) == 0)
        plist_from_bin(p, static_cast<uint32_t>(length), &root);
    else
        plist_from_xml(p, static_cast<uint32_t>(length), &root);
    if (!root) return std::nullopt;
    auto v = fromNode(root, 0);
    plist_free(root);
    return v;
}

std::optional<Value> readFile(const std::filesystem::path& path, size_t maxBytes) {
    auto bytes = files::readAll(path, maxBytes);
    if (!bytes) return std::nullopt;
    return parse(bytes->data(), bytes->size());
}

std::string toXml(const Value& v) {
    plist_t n = toNode(v);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(n, &xml, &len);
    std::string out(xml ? xml : "", len);
    plist_to_xml_free(xml);
    plist_free(n);
    return out;
}

Data toBinary(const Value& v) {
    plist_t n = toNode(v);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(n, &bin, &len);
    Data out(bin, bin + len);
    plist_to_bin_free(bin);
    plist_free(n);
    return out;
}

bool writeXmlAtomically(const std::filesystem::path& path, const Value& v, unsigned mode) {
    std::string xml = toXml(v);
    if (xml.empty()) return false;
    return files::writeAtomically(path, xml.data(), xml.size(), mode);
}

}  // namespace platform::plist
