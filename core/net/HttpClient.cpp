#include "core/net/HttpClient.h"

#include "core/system/Assert.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/net/TSocketAddress.h"
#include "core/net/TTcpSocket.h"
#include "core/system/TTimer.h"

#include <algorithm>

#include <cstring>

namespace {

bool isControl(uint8_t c)
{
    return c < 0x20 || c == 0x7F;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One line ending in a line feed, without it and without a carriage return right before it. False when
// the input fails or ends first, or the line is longer than httpMaxLineLength or holds a zero byte.
bool readHttpLine(TInputStream& input, TString& out)
{
    char line[httpMaxLineLength + 1];
    int length = 0;
    for (;;) {
        uint8_t c;
        if (!input.readData(&c, 1))
            return false;
        if (c == '\n')
            break;
        if (c == 0 || length == httpMaxLineLength + 1)
            return false;
        line[length++] = char(c);
    }
    if (length > 0 && line[length - 1] == '\r')
        length--;
    if (length > httpMaxLineLength)
        return false;
    out = TString(line, length);
    return true;
}

// Control characters other than tab have no place in a status or header line.
bool hasControl(const TString& line)
{
    for (const char* c = line.c_str(); *c; c++) {
        if (*c != '\t' && isControl(uint8_t(*c)))
            return true;
    }
    return false;
}

// A decimal number of digits only; false when empty, not all digits or beyond 63 bits.
bool parseDecimal(const TString& text, int64_t& out)
{
    const char* c = text.c_str();
    if (*c == 0)
        return false;
    int64_t value = 0;
    for (; *c; c++) {
        if (!isDigit(*c) || value > (INT64_MAX - (*c - '0')) / 10)
            return false;
        value = value * 10 + (*c - '0');
    }
    out = value;
    return true;
}

// "HTTP/1.x", a blank, three digits, and either the end or a blank and the reason.
bool parseStatusLine(const TString& line, THttpResponse& response)
{
    const char* c = line.c_str();
    const int length = line.length();
    if (length < 12 || !line.startsWith("HTTP/1.", false) || !isDigit(c[7]) || c[8] != ' ')
        return false;
    if (!isDigit(c[9]) || !isDigit(c[10]) || !isDigit(c[11]) || (length > 12 && c[12] != ' '))
        return false;
    response.status = (c[9] - '0') * 100 + (c[10] - '0') * 10 + (c[11] - '0');
    response.statusText = length > 12 ? line.substr(13) : TString();
    return true;
}

struct BodyFraming
{
    bool chunked = false;
    bool sized = false;
};

// "Name: value" with a name of visible characters other than the separators that matter here. Only the
// three headers that frame or describe the body are read; the rest are checked and passed over.
bool parseHeader(const TString& line, THttpResponse& response, BodyFraming& framing)
{
    const int colon = line.find(":", 0, true);
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; i++) {
        const uint8_t c = uint8_t(line.c_str()[i]);
        if (c <= ' ' || c >= 0x7F || c == '(' || c == ')' || c == '"' || c == '/' || c == '\\')
            return false;
    }
    const TString name = line.substr(0, colon);
    TString value = line.substr(colon + 1);
    value.trim();
    if (name.compare("Content-Length", false) == 0) {
        int64_t length;
        // A second, different length leaves the body's end in doubt.
        if (!parseDecimal(value, length) || (framing.sized && length != response.contentLength))
            return false;
        response.contentLength = length;
        framing.sized = true;
    } else if (name.compare("Content-Type", false) == 0) {
        response.contentType = value.token(0);
    } else if (name.compare("Transfer-Encoding", false) == 0) {
        // Any other coding (gzip, or a list of them) would hand over bytes that are not the body.
        if (value.toLower() == "chunked")
            framing.chunked = true;
        else
            return false;
    }
    return true;
}

// Chunks, each a hexadecimal size line (an extension after ";" is ignored), the data and CR LF, up to the
// chunk of size 0. Trailer lines after it are not read.
bool readChunkedBody(TInputStream& input, TOutputStream& body, uint64_t bodyLimit)
{
    uint64_t total = 0;
    // Every chunk but the last adds at least one byte to the total, so the limit ends the loop.
    for (;;) {
        TString line;
        if (!readHttpLine(input, line))
            return false;
        const char* c = line.c_str();
        uint64_t size = 0;
        int digits = 0;
        for (int digit; (digit = hexDigit(c[digits])) >= 0; digits++) {
            if (size > (UINT64_MAX >> 4))
                return false;
            size = size * 16 + uint64_t(digit);
        }
        const char* rest = c + digits;
        while (*rest == ' ' || *rest == '\t')
            rest++;
        if (digits == 0 || (*rest != 0 && *rest != ';'))
            return false;
        if (size == 0)
            return true;
        if (size > bodyLimit - total || !input.readInto(body, size))
            return false;
        total += size;
        uint8_t end[2];
        if (!input.readData(end, 2) || end[0] != '\r' || end[1] != '\n')
            return false;
    }
}

// A body without length or chunks runs until the server closes the connection; a failure or time-out
// before that is not an end.
bool readBodyToEnd(TInputStream& input, TOutputStream& body, uint64_t bodyLimit)
{
    uint8_t piece[4096];
    uint64_t used = 0;
    uint64_t total = 0;
    while (!input.eof()) {
        if (!input.readData(piece + used, 1)) {
            if (!input.eof())
                return false;
            break;
        }
        if (total == bodyLimit)
            return false;
        total++;
        if (++used == sizeof piece) {
            if (!body.writeData(piece, used))
                return false;
            used = 0;
        }
    }
    return used == 0 || body.writeData(piece, used);
}

// The request is only written when every part of it was checked by httpParseUrl.
bool sendRequest(TTcpSocket& socket, const TString& head, const void* data, int size)
{
    bool sent = socket.writeData(head.c_str(), uint64_t(head.length()));
    if (size > 0)
        sent = socket.writeData(data, uint64_t(size)) && sent;
    return socket.flush() && sent;
}

} // namespace

bool httpParseUrl(const TString& url, TString& host, TString& path, int& port)
{
    TString rest = url.startsWith("http://", false) ? url.substr(7) : url;
    for (const char* c = rest.c_str(); *c; c++) {
        if (*c == ' ' || isControl(uint8_t(*c)))
            return false;
    }
    const int slash = rest.find("/", 0, true);
    if (slash <= 0)
        return false;
    // "https://", "ftp://" and the like: the "://" stands right before the first slash.
    const int scheme = rest.find("://", 0, true);
    if (scheme >= 0 && scheme < slash)
        return false;
    // The port is looked for before the first slash only: a colon in the path belongs to the path.
    const TString authority = rest.substr(0, slash);
    const int colon = authority.find(":", 0, true);
    int64_t number = 80;
    if (colon >= 0) {
        const TString portText = authority.substr(colon + 1);
        if (portText.length() > 5 || !parseDecimal(portText, number) || number < 1 || number > 65535)
            return false;
    }
    const TString name = colon >= 0 ? authority.substr(0, colon) : authority;
    if (name.length() == 0)
        return false;
    host = name;
    path = rest.substr(slash);
    port = int(number);
    return true;
}

namespace {

// Connects within the shorter of the single-wait time-out and the deadline, and gives the rest of the
// deadline to everything that follows.
bool connectWithin(TTcpSocket& socket, const TString& host, int port, float deadlineSeconds)
{
    if (!(deadlineSeconds > 0))
        return false;
    const TTimer timer;
    if (!socket.connect(TSocketAddress(host, port), std::min(httpTimeoutSeconds, deadlineSeconds)))
        return false;
    const float left = deadlineSeconds - timer.getSeconds();
    if (!(left > 0)) {
        socket.close();
        return false;
    }
    socket.setDeadline(left);
    return true;
}

} // namespace

bool httpGet(THttpResponse& response, const TString& url, TOutputStream& body, uint64_t bodyLimit,
             float deadlineSeconds)
{
    TString host, path;
    int port;
    if (!httpParseUrl(url, host, path, port)) {
        response.status = 0;
        response.statusText = "Malformed URL";
        return false;
    }
    // "Connection: close" makes a body without a length end where the connection does.
    const TString head = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    TTcpSocket socket;
    if (!connectWithin(socket, host, port, deadlineSeconds))
        return false;
    // A server may answer before it has read everything, so the response is read even when sending failed.
    sendRequest(socket, head, nullptr, 0);
    return httpReadResponse(response, socket, body, bodyLimit);
}

bool httpPost(THttpResponse& response, const TString& url, const void* data, int size, TOutputStream& body,
              uint64_t bodyLimit, float deadlineSeconds)
{
    TASSERT(size >= 0 && (size == 0 || data != nullptr));
    TString host, path;
    int port;
    if (!httpParseUrl(url, host, path, port)) {
        response.status = 0;
        response.statusText = "Malformed URL";
        return false;
    }
    const TString head = "POST " + path + " HTTP/1.1\r\nHost: " + host +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + size +
                         "\r\nConnection: close\r\n\r\n";
    TTcpSocket socket;
    if (!connectWithin(socket, host, port, deadlineSeconds)) {
        response = THttpResponse();
        return false;
    }
    sendRequest(socket, head, data, size);
    return httpReadResponse(response, socket, body, bodyLimit);
}

bool httpPostString(THttpResponse& response, const TString& url, const TString& data, TOutputStream& body,
                    uint64_t bodyLimit, float deadlineSeconds)
{
    return httpPost(response, url, data.c_str(), data.length(), body, bodyLimit, deadlineSeconds);
}

bool httpReadResponse(THttpResponse& response, TInputStream& input, TOutputStream& body, uint64_t bodyLimit)
{
    response = THttpResponse();
    TString line;
    if (!readHttpLine(input, line) || hasControl(line) || !parseStatusLine(line, response))
        return false;
    BodyFraming framing;
    for (int count = 0;; count++) {
        if (!readHttpLine(input, line) || hasControl(line))
            return false;
        if (line.length() == 0)
            break;
        if (count == httpMaxHeaderLines || !parseHeader(line, response, framing))
            return false;
    }
    if (response.status != 200)
        return false;
    if (framing.chunked)
        return readChunkedBody(input, body, bodyLimit);
    if (framing.sized)
        return uint64_t(response.contentLength) <= bodyLimit &&
               input.readInto(body, uint64_t(response.contentLength));
    return readBodyToEnd(input, body, bodyLimit);
}
