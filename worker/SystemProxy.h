// The proxy that the user's system is set to, asked for each of the worker's requests. The
// settings are read where the system keeps them: win32/ the Internet settings, posix/ the proxy
// environment variables, by the conventions of curl and the package managers.
#pragma once

#include <QNetworkProxy>
#include <QUrl>

// The proxy through which url is to be reached, or QNetworkProxy::NoProxy to reach it directly.
// Loopback addresses (localhost and the names below it, 127.0.0.0/8, ::1) are always reached
// directly. No credentials come with a proxy: nobody is asked for them, and a proxy that wants
// them fails the request.
//
// Windows: the current user's Internet settings, with their automatic configuration script
// (QNetworkProxyFactory::systemProxyForQuery): the first proxy they name for url.
// Elsewhere: the environment, as curl reads it:
// - An http address takes http_proxy (in lower case only: a CGI program's HTTP_PROXY is its
//   client's "Proxy:" header); an https address https_proxy, else HTTPS_PROXY; without those,
//   either takes all_proxy, else ALL_PROXY. A variable that is empty counts as unset.
// - Its value is [SCHEME://][USER:PASSWORD@]HOST[:PORT][/]. Without a scheme or with http:// it
//   names an HTTP proxy; socks5:// a SOCKS5 proxy given the addresses that names resolve to here;
//   socks5h:// one given the names; the port is 1080 unless given. Another scheme (https://,
//   socks4://) or no host names a proxy that this program cannot use: the proxy returned carries
//   no request (it has no capabilities, so Qt fails the request with "No suitable proxy found"),
//   rather than letting it go around the proxy the user set. USER:PASSWORD is dropped: it would
//   go to an HTTP proxy in the clear, and so it never appears in any message either.
// - no_proxy, else NO_PROXY, lists what is reached directly, separated by commas or spaces: "*"
//   for everything; a host name for itself and every name below it (a leading "." or "*." and a
//   trailing "." aside, in any case); an IPv4 or IPv6 address (with or without brackets) for
//   itself, or with "/BITS" for a range. A port after an entry is ignored. Names are not resolved:
//   an address or range applies only to an address in url.
QNetworkProxy systemProxyFor(const QUrl& url);

// The back end's part: the proxy the settings name for url, loopback or not.
QNetworkProxy configuredProxyFor(const QUrl& url);
