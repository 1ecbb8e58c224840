/*
 * Checks how records are read from JSON and written back, using three small structs with a field
 * table each. A table ties JSON keys to members, and a spec pairs the table with the name that
 * shows up in error texts. The read helpers parse a text, hand the value to read_record together
 * with a default-built record, and reduce a failure to its message, so the tests can compare whole
 * error strings. The write test compares the streamed text with the in-memory value form, then
 * reads both back. Table order matters throughout, because it sets both the written order and the
 * positions in the array form.
 */
#include "base/json_read.h"

#include <string>

#include <gtest/gtest.h>

namespace tulmo::base::testing_records {

// The enums have three, two and one words because the unknown-variant text is phrased differently
// for each: "one of `red`, `green`, `blue`", "`left` or `right`", and plain "`one`".
enum class Color { Red, Green, Blue };
enum class Side { Left, Right };
enum class Only { One };

// The defaults are neither zero nor empty, so a test can tell a member that was left alone from
// one that was read as 0 or "".
struct Inner {
    double a = 1.0;
    std::string b = "x";
};

// Holds the member kinds under test. The initial values are what a member keeps when its key is
// absent, and several expectations below depend on them.
struct Probe {
    double f64 = 0;
    float f32 = 0;
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    // The field table names JsonUsize for this member, which is why a bad value is reported as
    // "expected usize" and not under the name of a fixed-width type.
    std::size_t size = 0;
    std::int64_t i64 = 0;
    bool flag = false;
    std::string text = "d";
    // A null reads as an empty optional, but a bad number is still judged as the inner type: -3
    // gives "expected u8".
    std::optional<std::uint8_t> opt;
    Color color = Color::Red;
    Side side = Side::Left;
    Only only = Only::One;
    std::vector<std::int64_t> list;
    std::map<std::string, bool> map;
    Inner inner;
    std::filesystem::path path;
    std::array<float, 3> arr{};
    std::pair<double, double> range{};
    // Same C++ type as f32, but read through JsonF32Finite: 1e39 is refused here, while f32
    // accepts it and becomes infinite.
    float finite = 0;
    Json any;
};

// A parameter record with required and optional fields.
struct P {
    std::int64_t id = 0;
    std::optional<std::uint64_t> buckets;
    bool dry = true;
    std::string name;
};

// Declared ahead of their definitions because the codec macro below names them, and the
// definitions in turn need the field table that follows it.
Result<Inner> inner_from_json(Json v);
void write_inner(JsonWriter& w, const Inner& r);
Json inner_to_json(const Inner& r);

}  // namespace tulmo::base::testing_records

// Words pair with enumerators by position, so index 1, "green", is Color::Green; reordering one
// list without the other changes the meaning of stored text. Matching is case-sensitive, as the
// "RED" case shows. These specializations stand before the Probe table, whose enum fields rely on
// them.
template <>
struct tulmo::base::JsonEnum<tulmo::base::testing_records::Color> {
    static constexpr std::array<std::string_view, 3> words{"red", "green", "blue"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::base::testing_records::Side> {
    static constexpr std::array<std::string_view, 2> words{"left", "right"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::base::testing_records::Only> {
    static constexpr std::array<std::string_view, 1> words{"one"};
};
TULMO_JSON_RECORD_CODEC(tulmo::base::testing_records::Inner,
                        tulmo::base::testing_records::inner_from_json,
                        tulmo::base::testing_records::write_inner,
                        tulmo::base::testing_records::inner_to_json);

namespace tulmo::base::testing_records {

// The order also serves the array form: [2.5] sets a and leaves b at its default.
constexpr JsonField<Inner> kInnerFields[] = {
    json_field<&Inner::a>("a"),
    json_field<&Inner::b>("b"),
};
constexpr JsonRecordSpec<Inner> kInner{"Inner", kInnerFields};

// Reading starts from Inner{}, so keys that are absent keep 1.0 and "x".
Result<Inner> inner_from_json(Json v) { return read_record(std::move(v), kInner, Inner{}); }
void write_inner(JsonWriter& w, const Inner& r) { write_record(w, r, kInner); }
Json inner_to_json(const Inner& r) { return record_to_value(r, kInner); }

// Row order is the order of the written text and of the array form. The eighth row is flag, so the
// array 1 to 22 fails on its element 8 with "expected a boolean", before its excess length over
// the 21 rows is noticed. Moving a row changes these expectations.
constexpr JsonField<Probe> kProbeFields[] = {
    json_field<&Probe::f64>("f64"),     json_field<&Probe::f32>("f32"),
    json_field<&Probe::u8>("u8"),       json_field<&Probe::u32>("u32"),
    json_field<&Probe::u64>("u64"),     json_field<&Probe::size, JsonUsize>("size"),
    json_field<&Probe::i64>("i64"),     json_field<&Probe::flag>("flag"),
    json_field<&Probe::text>("text"),   json_field<&Probe::opt>("opt"),
    json_field<&Probe::color>("color"), json_field<&Probe::side>("side"),
    json_field<&Probe::only>("only"),   json_field<&Probe::list>("list"),
    json_field<&Probe::map>("map"),     json_field<&Probe::inner>("inner"),
    json_field<&Probe::path>("path"),   json_field<&Probe::arr>("arr"),
    json_field<&Probe::range>("range"), json_field<&Probe::finite, JsonF32Finite>("finite"),
    json_field<&Probe::any>("any"),
};
constexpr JsonRecordSpec<Probe> kProbe{"Probe", kProbeFields};

// The three kinds of need differ. An absent id or name is an error, an absent buckets stays empty,
// and an absent dry keeps its default of true. A null is accepted for buckets but not for dry.
constexpr JsonField<P> kPFields[] = {
    json_field<&P::id>("id", FieldNeed::Required),
    json_field<&P::buckets>("buckets", FieldNeed::Optional),
    json_field<&P::dry>("dry"),
    json_field<&P::name>("name", FieldNeed::Required),
};
constexpr JsonRecordSpec<P> kP{"P", kPFields};

// A second spec over the same struct with a single field. It shows that errors use the name given
// in the spec, "IdParam", and that the count is worded "1 element" in the singular.
constexpr JsonField<P> kIdFields[] = {json_field<&P::id>("id", FieldNeed::Required)};
constexpr JsonRecordSpec<P> kIdParam{"IdParam", kIdFields};

// A parse error is passed on unchanged, so callers see one error channel for bad syntax and for
// bad values.
Result<Probe> read_probe(std::string_view text) {
    auto v = parse_json(text);
    if (!v) return fail(v.error());
    return read_record(std::move(*v), kProbe, Probe{});
}

// "(read)" equals none of the expected messages, so a document that is accepted by mistake shows
// up as a plain mismatch.
std::string probe_error(std::string_view text) {
    auto r = read_probe(text);
    return r ? std::string("(read)") : r.error().text();
}

// The text must be valid JSON, because the parse result is dereferenced directly; only record
// errors are reported here.
std::string p_error(std::string_view text, const JsonRecordSpec<P>& spec = kP) {
    auto r = read_record(*parse_json(text), spec, P{});
    return r ? std::string("(read)") : r.error().text();
}

// The wording separates two failures. A value of the wrong kind is an "invalid type", while the
// right kind outside the range is an "invalid value": 256 for a u8, or 9223372036854775808 for an
// i64, whose maximum is one less.
TEST(RecordReader, BadValuesGiveExactTexts) {
    struct Case {
        const char* doc;
        const char* error;
    };
    // Integers are judged by how the number was written, not by its size: 100.0 and 5e0 are whole
    // but were parsed as floats, so u32 refuses them, and -0 arrives as the float -0.0. Quoted
    // input is escaped in the message, so a line break in the data doesn't break the message. An
    // enum may also be given as a map with one key and a null value, which is why maps have errors
    // of their own. For fixed arrays a bad element is reported before a missing one: [1,null]
    // complains about the null, not about the length.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct Probe"},
        {"true", "invalid type: boolean `true`, expected struct Probe"},
        {"5", "invalid type: integer `5`, expected struct Probe"},
        {"\"abc\"", "invalid type: string \"abc\", expected struct Probe"},
        {R"({"f64":"1"})", "invalid type: string \"1\", expected f64"},
        {R"({"f64":null})", "invalid type: null, expected f64"},
        {R"({"f32":false})", "invalid type: boolean `false`, expected f32"},
        {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"u32":100.0})", "invalid type: floating point `100.0`, expected u32"},
        {R"({"u32":5e0})", "invalid type: floating point `5.0`, expected u32"},
        {R"({"u64":1e21})", "invalid type: floating point `1e21`, expected u64"},
        {R"({"u64":1e-7})", "invalid type: floating point `1e-7`, expected u64"},
        {R"({"u64":-0})", "invalid type: floating point `-0.0`, expected u64"},
        {R"({"size":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"i64":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"i64":7.0})", "invalid type: floating point `7.0`, expected i64"},
        {R"({"i64":"7"})", "invalid type: string \"7\", expected i64"},
        {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"text":null})", "invalid type: null, expected a string"},
        {R"({"f64":"a\"b\\c\nd\r\t\u0000\u001b\u007f\u0085é"})",
         "invalid type: string \"a\\\"b\\\\c\\nd\\r\\t\\0\\u{1b}\\u{7f}\\u{85}é\", expected f64"},
        {R"({"text":["x"]})", "invalid type: sequence, expected a string"},
        {R"({"text":{}})", "invalid type: map, expected a string"},
        {R"({"opt":-3})", "invalid value: integer `-3`, expected u8"},
        {R"({"color":"RED"})", "unknown variant `RED`, expected one of `red`, `green`, `blue`"},
        {R"({"side":"up"})", "unknown variant `up`, expected `left` or `right`"},
        {R"({"only":"two"})", "unknown variant `two`, expected `one`"},
        {R"({"color":"a\nb"})", "unknown variant `a\\nb`, expected one of `red`, `green`, `blue`"},
        {R"({"color":{}})", "invalid value: map, expected map with a single key"},
        {R"({"color":{"red":null,"blue":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"color":{"red":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"color":{"pink":1}})",
         "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
        {R"({"color":null})", "invalid type: null, expected string or map"},
        {R"({"color":2})", "invalid type: integer `2`, expected string or map"},
        {R"({"list":{}})", "invalid type: map, expected a sequence"},
        {R"({"list":[1,"2"]})", "invalid type: string \"2\", expected i64"},
        {R"({"map":[]})", "invalid type: sequence, expected a map"},
        {R"({"map":{"a":true,"b":0}})", "invalid type: integer `0`, expected a boolean"},
        {R"({"inner":null})", "invalid type: null, expected struct Inner"},
        {R"({"inner":{"a":"x"}})", "invalid type: string \"x\", expected f64"},
        {R"({"inner":[1,"b",3]})", "invalid length 3, expected fewer elements in array"},
        {R"({"path":5})", "invalid type: integer `5`, expected path string"},
        {R"({"arr":null})", "invalid type: null, expected an array of length 3"},
        {R"({"arr":[1,2]})", "invalid length 2, expected an array of length 3"},
        {R"({"arr":[1,null]})", "invalid type: null, expected f32"},
        {R"({"arr":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
        {R"({"range":[0]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"range":[]})", "invalid length 0, expected a tuple of size 2"},
        {R"({"range":[0,1,2]})", "invalid length 3, expected fewer elements in array"},
        {R"({"range":1})", "invalid type: integer `1`, expected a tuple of size 2"},
        {R"({"finite":1e39})", "invalid value: floating point `1e39`, expected f32"},
        {R"({"finite":-3.5e38})", "invalid value: floating point `-3.5e38`, expected f32"},
        // Members are taken in key order: "color" sorts before "f64".
        {R"({"f64":"x","color":"x"})",
         "unknown variant `x`, expected one of `red`, `green`, `blue`"},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]",
         "invalid type: integer `8`, expected a boolean"},
    };
    // The document is printed on failure, since the cases share one assertion.
    for (const auto& c : cases) EXPECT_EQ(probe_error(c.doc), c.error) << c.doc;
}

TEST(RecordReader, LenientAboutWhatIsAbsent) {
    Probe p = read_probe("{}").value();
    EXPECT_EQ(p.text, "d");
    EXPECT_EQ(p.inner.b, "x");
    // Works because no Probe field is marked as required; the same empty array is refused for P.
    EXPECT_EQ(read_probe("[]").value().text, "d");

    // Keys are case-sensitive: "F64" counts as unknown and is skipped with its string value, which
    // would have been an error for f64. Unknown nested values are skipped whole.
    p = read_probe(R"({"F64":"skip","unknown":{"deep":[1,2]},"f64":1,"flag":true,"flag":false})")
            .value();
    EXPECT_EQ(p.f64, 1.0);
    EXPECT_FALSE(p.flag);  // the last repeated key wins

    p = read_probe(R"({"f32":1e39,"u8":255,"u32":4294967295,"size":7,"opt":null,
        "color":{"blue":null},"only":"one","list":[1,-2],"map":{"b":true,"a":false},
        "inner":[2.5],"path":"C:\\x y","arr":[1,2.5,3],"range":[0,1500.5],"finite":3.4028235e38,
        "any":{"k":[null]},"text":""})")
            .value();
    // 1e39 is beyond the float range, and the plain f32 field narrows it to infinity instead of
    // failing.
    EXPECT_TRUE(std::isinf(p.f32));
    EXPECT_EQ(p.u8, 255);
    EXPECT_EQ(p.u32, 4294967295u);
    EXPECT_EQ(p.size, 7u);
    EXPECT_FALSE(p.opt);
    EXPECT_EQ(p.color, Color::Blue);
    EXPECT_EQ(p.list, (std::vector<std::int64_t>{1, -2}));
    // The document lists "b" first; std::map keeps its keys sorted.
    EXPECT_EQ(p.map.begin()->first, "a");
    EXPECT_EQ(p.inner.a, 2.5);
    EXPECT_EQ(p.inner.b, "x");
    EXPECT_EQ(p.path.native(), "C:\\x y");
    EXPECT_EQ(p.arr[1], 2.5f);
    EXPECT_EQ(p.range.second, 1500.5);
    // As a 64-bit number this text lies slightly above the largest float, 3.4028234663852886e38,
    // but it rounds to that float. Finiteness therefore has to be judged after narrowing, not by
    // comparing the wide value with the limit.
    EXPECT_EQ(p.finite, 3.4028235e38f);
    EXPECT_EQ(json_to_text(p.any), R"({"k":[null]})");
    // An empty string that is present replaces the default "d"; only absence keeps it.
    EXPECT_EQ(p.text, "");

    // Values built in memory may hold non-negative signed integers.
    Json built = Json::object();
    // Assigning a std::int64_t stores the signed kind, whereas parsing "7" gives the unsigned
    // kind, so unsigned fields have to accept both. Zero is the smallest such value.
    built["u32"] = std::int64_t{7};
    built["u8"] = std::int64_t{0};
    p = read_record(std::move(built), kProbe, Probe{}).value();
    EXPECT_EQ(p.u32, 7u);
    // The previous object was moved into read_record, so a fresh one is assigned before it is
    // filled again.
    built = Json::object();
    built["u8"] = std::int64_t{256};
    EXPECT_EQ(read_record(std::move(built), kProbe, Probe{}).error().text(),
              "invalid value: integer `256`, expected u8");

    // Elements fill fields in table order, f64 then f32, and the remaining fields keep their
    // defaults.
    p = read_probe("[2, 0.5]").value();
    EXPECT_EQ(p.f64, 2.0);
    EXPECT_EQ(p.f32, 0.5f);
    EXPECT_EQ(p.text, "d");
}

TEST(RecordReader, RequiredAndOptionalFields) {
    struct Case {
        const char* doc;
        const char* error;
    };
    // In the array form the reported length is the position of the first element that could not be
    // left out, not the array's size. "[3, null]" has two elements: dry at position 2 falls back
    // to its default and name at position 3 is missing, so the text says 3. "[3]" stops at
    // position 1, because Optional excuses an absent key but not an absent element.
    const Case cases[] = {
        {R"({"ID":7,"name":"x"})", "missing field `id`"},
        {R"({"buckets":1})", "missing field `id`"},
        {R"({"id":1})", "missing field `name`"},
        // Members are decoded before missing fields are counted.
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"dry":null,"id":1,"name":"x"})", "invalid type: null, expected a boolean"},
        {"[]", "invalid length 0, expected struct P with 4 elements"},
        {"[3]", "invalid length 1, expected struct P with 4 elements"},
        // A field with a default may lack its element; the next required one may not.
        {"[3, null]", "invalid length 3, expected struct P with 4 elements"},
        {R"([3, null, true, "n", 1])", "invalid length 5, expected fewer elements in array"},
        {R"([3, -1, true, "n"])", "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& c : cases) EXPECT_EQ(p_error(c.doc), c.error) << c.doc;
    EXPECT_EQ(p_error("[]", kIdParam), "invalid length 0, expected struct IdParam with 1 element");
    EXPECT_EQ(p_error("[7,8]", kIdParam), "invalid length 2, expected fewer elements in array");
    EXPECT_EQ(p_error("null", kIdParam), "invalid type: null, expected struct IdParam");

    P p = read_record(*parse_json(R"({"id":4,"name":"n"})"), kP, P{}).value();
    EXPECT_EQ(p.id, 4);
    EXPECT_FALSE(p.buckets);
    EXPECT_TRUE(p.dry);
    p = read_record(*parse_json(R"([4, 9, false, "n"])"), kP, P{}).value();
    EXPECT_EQ(p.buckets, 9u);
    EXPECT_FALSE(p.dry);
}

TEST(RecordWriter, TextFormKeepsDeclarationOrderValueFormSorts) {
    Probe p;
    p.f32 = 0.8f;
    p.opt = 3;
    p.color = Color::Green;
    p.map = {{"z", true}, {"a", false}};
    p.list = {1, -2};
    // The NaN has no JSON number and is written as null in both forms.
    p.arr = {0.8f, NAN, 1};
    p.range = {0, 1500.5};
    p.any = Json::array({1, "x"});
    p.text = "tab\there \"q\" ç";
    std::string text;
    JsonWriter w(text);
    write_record(w, p, kProbe);
    EXPECT_EQ(text,
              "{\"f64\":0.0,\"f32\":0.8,\"u8\":0,\"u32\":0,\"u64\":0,\"size\":0,\"i64\":0,"
              "\"flag\":false,\"text\":\"tab\\there \\\"q\\\" ç\",\"opt\":3,\"color\":\"green\","
              "\"side\":\"left\",\"only\":\"one\",\"list\":[1,-2],\"map\":{\"a\":false,\"z\":true},"
              "\"inner\":{\"a\":1.0,\"b\":\"x\"},\"path\":\"\",\"arr\":[0.8,null,1.0],"
              "\"range\":[0.0,1500.5],\"finite\":0.0,\"any\":[1,\"x\"]}");
    // A Json float is 64 bits wide, so 0.8f is widened on the way in and prints as
    // 0.800000011920929, while the direct writer still knows it is a float and prints 0.8.
    Json value = record_to_value(p, kProbe);
    EXPECT_EQ(json_to_text(value),
              "{\"any\":[1,\"x\"],\"arr\":[0.800000011920929,null,1.0],\"color\":\"green\","
              "\"f32\":0.800000011920929,\"f64\":0.0,\"finite\":0.0,\"flag\":false,\"i64\":0,"
              "\"inner\":{\"a\":1.0,\"b\":\"x\"},\"list\":[1,-2],\"map\":{\"a\":false,\"z\":true},"
              "\"only\":\"one\",\"opt\":3,\"path\":\"\",\"range\":[0.0,1500.5],\"side\":\"left\","
              "\"size\":0,\"text\":\"tab\\there \\\"q\\\" ç\",\"u32\":0,\"u64\":0,\"u8\":0}");

    // Both forms read back to the same record (the NaN gain aside).
    p.arr[1] = 2;
    // The lambda is called on the spot, so the loop runs over two finished strings: the sorted
    // value form and the streamed form. The NaN had to be replaced first because a null is refused
    // as an f32.
    for (const std::string& doc : {json_to_text(record_to_value(p, kProbe)), [&] {
                                       std::string t;
                                       JsonWriter tw(t);
                                       write_record(tw, p, kProbe);
                                       return t;
                                   }()}) {
        Probe back = read_probe(doc).value();
        // 0.8 and 0.800000011920929 narrow to the same float, so exact equality holds for both
        // texts.
        EXPECT_EQ(back.f32, p.f32) << doc;
        EXPECT_EQ(back.arr, p.arr);
        EXPECT_EQ(back.text, p.text);
        EXPECT_EQ(back.map, p.map);
        EXPECT_EQ(back.opt, p.opt);
        EXPECT_EQ(back.color, p.color);
        EXPECT_EQ(back.range, p.range);
    }
}

}  // namespace tulmo::base::testing_records
