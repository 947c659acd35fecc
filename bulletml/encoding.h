// encoding.h: the encodings expat does not know itself (it knows UTF-8,
// UTF-16, ISO-8859-1 and US-ASCII) read through glibc's iconv -- Shift_JIS,
// EUC-JP, windows-1252, ISO-8859-15 and every other one iconv knows whose
// bytes expat's model of an encoding can describe.
//
// Expat describes an encoding by a table of the 256 byte values (the
// character a byte stands for alone, a malformed byte, or the first byte of
// a sequence of 2, 3 or 4 bytes) and a function that decodes one sequence.
// The table is read off iconv byte by byte; a lead byte's length by trying
// the bytes that may follow it. Refused, with a message saying why: an
// encoding iconv does not know; one whose ASCII characters are not ASCII's
// single bytes (UTF-16 and UTF-32 under another name, EBCDIC); a stateful
// one (ISO-2022-*, UTF-7), where bytes stand for a shift rather than a
// character; one where sequences starting with the same byte differ in
// length (GB18030) or are longer than 4 bytes. A character beyond U+FFFF
// (which expat does not take from such an encoding) is a malformed byte
// where it stands.
//
// Depends on expat and iconv (glibc). Private to bulletml/ (document.cpp).
#pragma once

#include <expat.h>

#include <string>

namespace bulletml {

struct EncodingTable {
    // Expat's map: the character a byte stands for alone, -1 for a byte
    // that is malformed alone, -N for the first byte of an N-byte sequence.
    int map[256] = {};
    bool multiByte = false;  // some byte is a lead byte (then iconv decodes sequences)
};

// Reads the table of the encoding `name` off iconv. False, and `why` says
// why, when iconv does not know it or expat cannot read it.
bool BuildEncodingTable(const std::string& name, EncodingTable& table, std::string& why);

// Makes `parser` read every encoding BuildEncodingTable can describe. When
// the document declares one it cannot, the parse fails with
// XML_ERROR_UNKNOWN_ENCODING and `*refusal` (which must live as long as the
// parser) says why.
void UseIconvEncodings(XML_Parser parser, std::string* refusal);

}  // namespace bulletml
