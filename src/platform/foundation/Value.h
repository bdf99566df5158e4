// A property-list value: the types the settings store, the keyed archiver and
// the device profiles hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class Value;
using Array = std::vector<Value>;
using Dict = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// Seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
};

class Value {
  public:
    enum class Kind { Null, Bool, Integer, Real, String, Data, Date, Array, Dict };

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dict d) : v_(std::move(d)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDict() const { return kind() == Kind::Dict; }

    // Lenient conversions with the semantics of the settings store: numbers
    // convert between each other, strings are read by their leading number
    // ("YES"/"true" count as true), anything else gives false / 0.
    bool toBool() const;
    std::int64_t toInteger() const;
    double toReal() const;
    // The string itself, or "" for other kinds.
    const std::string& toString() const;

    // Strict accessors: nullptr when the kind differs.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Data* data() const { return std::get_if<Data>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Array* array() const { return std::get_if<Array>(&v_); }
    const Dict* dict() const { return std::get_if<Dict>(&v_); }
    Array* array() { return std::get_if<Array>(&v_); }
    Dict* dict() { return std::get_if<Dict>(&v_); }

    // Dictionary member lookup; nullptr when this is no dictionary or the key is absent.
    const Value* find(const std::string& key) const;

    bool operator==(const Value& o) const { return v_ == o.v_; }

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dict> v_;
};

}  // namespace platform
