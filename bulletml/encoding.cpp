// encoding.cpp: expat's unknown-encoding handler built on iconv (see
// encoding.h).
//
// Depends on expat and glibc's iconv. Each parse that declares such an
// encoding reads its table afresh (a few thousand iconv calls for a
// multi-byte encoding, a few milliseconds); nothing is kept between parses.
#include "bulletml/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace bulletml {

namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string s;
    char buf[8];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", bytes[i]);
        s += buf;
    }
    return s;
}

std::string Q(const std::string& s) { return "`" + s + "`"; }

// One conversion from the encoding into UTF-32LE.
class Decoder {
public:
    explicit Decoder(const std::string& name) : cd_(iconv_open("UTF-32LE", name.c_str())) {}
    ~Decoder() {
        if (ok()) iconv_close(cd_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    enum Outcome { kBad, kMore, kNone, kOne, kMany };
    // What the bytes are, all of them read from the initial state: a bad
    // sequence, the beginning of one (more bytes needed), or a whole one
    // giving no character, one (in `c`) or more than one.
    Outcome Decode(const unsigned char* bytes, size_t n, long& c) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[64];
        char* o = out;
        size_t room = sizeof out;
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        size_t left = n;
        if (iconv(cd_, &in, &left, &o, &room) == static_cast<size_t>(-1))
            return errno == EINVAL ? kMore : kBad;
        // Some decoders hold a character back until they see what follows
        // (to combine it); the end of the input gives it.
        if (iconv(cd_, nullptr, nullptr, &o, &room) == static_cast<size_t>(-1)) return kBad;
        const size_t chars = static_cast<size_t>(o - out) / 4;
        if (chars == 0) return kNone;
        if (chars > 1) return kMany;
        const auto* u = reinterpret_cast<const unsigned char*>(out);
        c = static_cast<long>(u[0] | (u[1] << 8) | (u[2] << 16) |
                              (static_cast<unsigned>(u[3]) << 24));
        return kOne;
    }

private:
    iconv_t cd_;
};

// A character expat can take from an encoding of its own: in the Basic
// Multilingual Plane.
int Character(long c) { return c >= 0 && c <= 0xFFFF ? static_cast<int>(c) : -1; }

// The length of the sequences starting with `lead` (which is not a whole
// character alone): each byte that may follow tried after the beginnings
// found so far (64 of them at each length, spread over all there are --
// EUC-TW's four-byte sequences are good in some planes only -- which keeps
// a 4-byte encoding to a few ten thousand tries).
// 0 and `why` set when the sequences differ in length, give no character
// or are longer than 4 bytes; -1 when no sequence starting with it is good.
int LeadLength(Decoder& d, const std::string& name, unsigned char lead, std::string& why) {
    constexpr size_t kBeginnings = 64;
    std::vector<std::vector<unsigned char>> beginnings = {{lead}};
    for (size_t len = 2; len <= 4; len++) {
        bool whole = false;
        std::vector<std::vector<unsigned char>> longer;
        for (const std::vector<unsigned char>& b : beginnings) {
            std::vector<unsigned char> seq = b;
            seq.push_back(0);
            for (int x = 0; x < 256; x++) {
                seq.back() = static_cast<unsigned char>(x);
                long c = 0;
                switch (d.Decode(seq.data(), seq.size(), c)) {
                case Decoder::kBad: break;
                case Decoder::kMore: longer.push_back(seq); break;
                case Decoder::kNone:
                    why = "the encoding " + Q(name) + " cannot be read: its bytes " + Hex(seq) +
                          " stand for no character (it shifts between states, and expat reads "
                          "every character on its own)";
                    return 0;
                case Decoder::kOne:
                case Decoder::kMany: whole = true; break;
                }
            }
        }
        if (whole && !longer.empty()) {
            why = "the encoding " + Q(name) + " cannot be read: the sequences starting with byte " +
                  Hex({lead}) + " are of more than one length, and expat needs one length for " +
                  "each first byte";
            return 0;
        }
        if (whole) return static_cast<int>(len);
        if (longer.empty()) return -1;
        beginnings.clear();
        const size_t step = std::max<size_t>(1, longer.size() / kBeginnings);
        for (size_t i = 0; i < longer.size() && beginnings.size() < kBeginnings; i += step)
            beginnings.push_back(longer[i]);
    }
    why = "the encoding " + Q(name) + " cannot be read: the sequences starting with byte " +
          Hex({lead}) + " are longer than 4 bytes, the most expat takes";
    return 0;
}

// What expat keeps for a multi-byte encoding while it parses.
struct Converter {
    explicit Converter(const std::string& name) : decoder(name) {}
    Decoder decoder;
    int length[256] = {};
};

int Convert(void* data, const char* s) {
    auto* conv = static_cast<Converter*>(data);
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    long c = 0;
    if (conv->decoder.Decode(bytes, static_cast<size_t>(conv->length[bytes[0]]), c) !=
        Decoder::kOne)
        return -1;
    return Character(c);
}

void Release(void* data) { delete static_cast<Converter*>(data); }

int Handler(void* data, const XML_Char* name, XML_Encoding* info) {
    auto* refusal = static_cast<std::string*>(data);
    EncodingTable table;
    if (!BuildEncodingTable(name, table, *refusal)) return XML_STATUS_ERROR;
    std::memcpy(info->map, table.map, sizeof table.map);
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    if (!table.multiByte) return XML_STATUS_OK;
    auto* conv = new (std::nothrow) Converter(name);
    if (!conv || !conv->decoder.ok()) {
        delete conv;
        *refusal = "the encoding " + Q(name) + " cannot be read: out of memory";
        return XML_STATUS_ERROR;
    }
    for (int b = 0; b < 256; b++) conv->length[b] = table.map[b] < -1 ? -table.map[b] : 1;
    info->data = conv;
    info->convert = Convert;
    info->release = Release;
    return XML_STATUS_OK;
}

}  // namespace

bool BuildEncodingTable(const std::string& name, EncodingTable& table, std::string& why) {
    Decoder d(name);
    if (!d.ok()) {
        why = "unknown encoding " + Q(name) +
              ": iconv knows no encoding of that name (`iconv -l` "
              "lists those it does)";
        return false;
    }
    table.multiByte = false;
    std::vector<int> leads;
    for (int b = 0; b < 256; b++) {
        const unsigned char byte = static_cast<unsigned char>(b);
        long c = 0;
        switch (d.Decode(&byte, 1, c)) {
        case Decoder::kOne: table.map[b] = Character(c); break;
        case Decoder::kMore:
            leads.push_back(b);
            table.map[b] = -1;
            break;
        case Decoder::kNone:
            why = "the encoding " + Q(name) + " cannot be read: its byte " + Hex({byte}) +
                  " stands for no character (it shifts between states, and expat reads every "
                  "character on its own)";
            return false;
        default: table.map[b] = -1; break;
        }
    }
    // Expat reads the markup as ASCII: every character of it must be its
    // ASCII byte, alone (it allows the others, $@\^`{}~, to differ, which
    // Shift_JIS's yen sign and overline in 0x5C and 0x7E need).
    for (int b = 0; b < 128; b++) {
        const bool markup = b == '\t' || b == '\n' || b == '\r' ||
                            (b >= 0x20 && b < 0x7F && !std::strchr("$@\\^`{}~", b));
        if (!markup || table.map[b] == b) continue;
        char what[64];
        if (table.map[b] >= 0)
            snprintf(what, sizeof what, "is U+%04X", table.map[b]);
        else
            snprintf(what, sizeof what, "is no character alone");
        char ascii[16];
        snprintf(ascii, sizeof ascii, b < 0x20 ? "0x%02X" : "`%c`", b);
        why = "the encoding " + Q(name) + " cannot be read: its byte " +
              Hex({static_cast<unsigned char>(b)}) + " " + what + ", not ASCII's " + ascii +
              ", and expat reads only encodings that keep ASCII's bytes";
        return false;
    }
    for (int b : leads) {
        const int len = LeadLength(d, name, static_cast<unsigned char>(b), why);
        if (len == 0) return false;
        if (len > 0) {
            table.map[b] = -len;
            table.multiByte = true;
        }
    }
    return true;
}

void UseIconvEncodings(XML_Parser parser, std::string* refusal) {
    XML_SetUnknownEncodingHandler(parser, Handler, refusal);
}

}  // namespace bulletml
