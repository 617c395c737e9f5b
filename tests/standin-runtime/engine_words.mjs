// The bridge's words: the DLL's line fields, the engine switches as the
// program and the test write them, and the engine's net errors in WebView2's
// terms. Kept apart from the bridge so that they are tested on their own.

export const encode = (value) => encodeURIComponent(String(value));
export const decode = (field) => decodeURIComponent(field);

// COREWEBVIEW2_WEB_ERROR_STATUS for the engine's net errors.
export const WEB_ERROR_STATUS = {
  'net::ERR_CONNECTION_REFUSED': 12, // CANNOT_CONNECT
  'net::ERR_CONNECTION_FAILED': 12,
  'net::ERR_ADDRESS_UNREACHABLE': 6, // SERVER_UNREACHABLE
  'net::ERR_NAME_NOT_RESOLVED': 13, // HOST_NAME_NOT_RESOLVED
  'net::ERR_NAME_RESOLUTION_FAILED': 13,
  'net::ERR_INTERNET_DISCONNECTED': 11, // DISCONNECTED
  'net::ERR_NETWORK_CHANGED': 11,
  'net::ERR_CONNECTION_TIMED_OUT': 7, // TIMEOUT
  'net::ERR_TIMED_OUT': 7,
  'net::ERR_CONNECTION_RESET': 10, // CONNECTION_RESET
  'net::ERR_CONNECTION_CLOSED': 9, // CONNECTION_ABORTED
  'net::ERR_CONNECTION_ABORTED': 9,
  'net::ERR_EMPTY_RESPONSE': 8, // ERROR_HTTP_INVALID_SERVER_RESPONSE
  'net::ERR_INVALID_RESPONSE': 8,
  'net::ERR_INVALID_HTTP_RESPONSE': 8,
  'net::ERR_ABORTED': 14, // OPERATION_CANCELED
  'net::ERR_TOO_MANY_REDIRECTS': 15, // REDIRECT_FAILED
  'net::ERR_UNSAFE_REDIRECT': 15,
  'net::ERR_CERT_COMMON_NAME_INVALID': 1, // CERTIFICATE_COMMON_NAME_IS_INCORRECT
  'net::ERR_CERT_DATE_INVALID': 2, // CERTIFICATE_EXPIRED
  'net::ERR_BAD_SSL_CLIENT_AUTH_CERT': 3, // CLIENT_CERTIFICATE_CONTAINS_ERRORS
  'net::ERR_CERT_REVOKED': 4, // CERTIFICATE_REVOKED
};
export function webErrorStatus(netError) {
  if (netError in WEB_ERROR_STATUS) return WEB_ERROR_STATUS[netError];
  if (/^net::ERR_(CERT_|SSL_)/.test(netError)) return 5; // CERTIFICATE_IS_INVALID
  return 16; // UNEXPECTED_ERROR
}

// Switches as a command line writes them: blanks between, double quotes
// around a part with blanks (--host-resolver-rules="MAP a.test 127.0.0.1").
export function splitSwitches(line) {
  const switches = [];
  let current = '';
  let quoted = false;
  let any = false;
  for (const ch of line) {
    if (ch === '"') {
      quoted = !quoted;
      any = true;
    } else if (/\s/.test(ch) && !quoted) {
      if (any) switches.push(current);
      current = '';
      any = false;
    } else {
      current += ch;
      any = true;
    }
  }
  if (any) switches.push(current);
  return switches;
}
