// core/net/HttpClient.h
// A minimal HTTP/1.1 client: one GET or POST per new connection, accepting status 200 only, with the body
// sized by Content-Length, chunked, or running to the end of the connection. Plain HTTP only: there is no
// TLS, so "https://" addresses are refused, and nothing sent or received is private. Redirects are not
// followed (they are a status other than 200).
// The server is not trusted: header lines, the number of headers and the body are bounded, sizes are
// checked for overflow, and a response that is malformed or cut short gives false. The response parser
// reads any TInputStream, so it can be fed from memory.
// Threads: blocking calls on the calling thread; no shared state.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;
class TOutputStream;

struct THttpResponse
{
    int status = 0;
    TString statusText;
    // As the server sent it; 0 when it sent none.
    int64_t contentLength = 0;
    // The first word of the Content-Type header ("text/html;" for "text/html; charset=utf-8").
    TString contentType;
};

// The largest body a request accepts unless the caller says otherwise.
constexpr uint64_t httpDefaultBodyLimit = uint64_t(64) << 20;
// Longest header or chunk-size line, and most header lines, a response may have.
constexpr int httpMaxLineLength = 8192;
constexpr int httpMaxHeaderLines = 100;
// How long connecting, and then each wait for the server, may take. Looking a host name up is left to the
// system's resolver and its own time-outs.
constexpr float httpTimeoutSeconds = 2.0f;
// How long a whole request may take, from connecting to the last byte of the body: a server that trickles
// a byte at a time never trips the single waits. Each request function takes its own deadline, this one
// unless the caller says otherwise.
constexpr float httpDeadlineSeconds = 30.0f;

// Splits "http://host:port/path" (the scheme, in any case, and the port are optional) into host, port (80
// when absent) and path (from the first "/" on). False for other schemes, a missing "/" after the host, an
// empty host, a port that is not a number in 1..65535, and blanks or control characters anywhere (they
// would change the request).
bool httpParseUrl(const TString& url, TString& host, TString& path, int& port);

// GET url; the body goes to body. False when the URL is malformed (status 0, statusText "Malformed URL"),
// when no connection is made (response untouched), when the request is not done within deadlineSeconds,
// or as httpReadResponse says.
bool httpGet(THttpResponse& response, const TString& url, TOutputStream& body,
             uint64_t bodyLimit = httpDefaultBodyLimit, float deadlineSeconds = httpDeadlineSeconds);
// POST size (at least 0) bytes of data as application/octet-stream; otherwise as httpGet, except that a
// failed connection resets the response.
bool httpPost(THttpResponse& response, const TString& url, const void* data, int size, TOutputStream& body,
              uint64_t bodyLimit = httpDefaultBodyLimit, float deadlineSeconds = httpDeadlineSeconds);
// Posts the characters of data (without terminator).
bool httpPostString(THttpResponse& response, const TString& url, const TString& data, TOutputStream& body,
                    uint64_t bodyLimit = httpDefaultBodyLimit, float deadlineSeconds = httpDeadlineSeconds);

// Reads a status line, headers and, for status 200, the body into body. True only for status 200 with a
// complete body of at most bodyLimit bytes. False for any other status (status, statusText and headers
// kept, body not read), for a malformed or unsupported response, for a body over the limit, and when the
// input fails or ends early; body may then hold part of the body.
bool httpReadResponse(THttpResponse& response, TInputStream& input, TOutputStream& body,
                      uint64_t bodyLimit = httpDefaultBodyLimit);
