# Deployment settings: compiled into the program, overridden with -D at
# configure time. Each one is checked here so that a malformed value stops the
# configure step with a message instead of building a shell that cannot work.

set(OSTREL_IDENTIFIER "com.ostrelapp.client" CACHE STRING
  "Application identifier: 20 characters, reverse-domain form")
set(OSTREL_FRONTEND_URL "https://app.ostrelapp.com/" CACHE STRING
  "Root URL of the product's web application (http or https, path /)")
set(OSTREL_UPDATER_ENDPOINT "https://releases.ostrelapp.com/releases/latest.json" CACHE STRING
  "URL of the release manifest")
# Public half of the project's release-signing key (minisign). The secret half
# is never committed; see the README for making and using your own pair.
set(OSTREL_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkVCMjk2MTY2MkVFQjdENApSV1RVdCs1aUZwYXlMa2dmMDQ1NHh2Wk5YRitCM3FSRmdkOFFSOGo4RDlYMzF4RFovMmZhWFFjKwo="
  CACHE STRING "base64 of a minisign public-key file (152 characters)")
# The one source of the version: the program, the package metadata, the
# AppStream release and the artifact names all take it from here.
set(OSTREL_VERSION "${PROJECT_VERSION}" CACHE STRING
  "Version of the build (semantic version X.Y.Z[-pre][+build]); a release sets it")
option(OSTREL_DEVELOPMENT "Development build: load the development server instead of the front end" OFF)
set(OSTREL_DEVELOPMENT_URL "http://127.0.0.1:3000/" CACHE STRING
  "Development server address (read only by development builds)")

function(ostrel_fail_setting name value why)
  message(FATAL_ERROR "${name} is malformed: ${why}\n  value: \"${value}\"")
endfunction()

string(LENGTH "${OSTREL_IDENTIFIER}" _len)
if(NOT _len EQUAL 20)
  ostrel_fail_setting(OSTREL_IDENTIFIER "${OSTREL_IDENTIFIER}"
    "it must be exactly 20 characters long (it has ${_len})")
endif()
if(NOT OSTREL_IDENTIFIER MATCHES "^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z][A-Za-z0-9-]*)+$")
  ostrel_fail_setting(OSTREL_IDENTIFIER "${OSTREL_IDENTIFIER}"
    "it must be a reverse-domain name such as com.example.abcdefg (letters, digits and hyphens in dot-separated labels)")
endif()

set(_url_re "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[^ \t\"'<>\\\\]*)?$")
foreach(_var OSTREL_FRONTEND_URL OSTREL_DEVELOPMENT_URL)
  if(NOT ${_var} MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?/$")
    ostrel_fail_setting(${_var} "${${_var}}"
      "it must be an absolute http or https root URL such as https://app.example.com/")
  endif()
endforeach()
if(NOT OSTREL_UPDATER_ENDPOINT MATCHES "${_url_re}")
  ostrel_fail_setting(OSTREL_UPDATER_ENDPOINT "${OSTREL_UPDATER_ENDPOINT}"
    "it must be an absolute URL such as https://releases.example.com/releases/latest.json")
endif()

set(_num "(0|[1-9][0-9]*)")
set(_ident "[0-9A-Za-z-]+")
if(NOT OSTREL_VERSION MATCHES "^${_num}\\.${_num}\\.${_num}(-${_ident}(\\.${_ident})*)?(\\+${_ident}(\\.${_ident})*)?$")
  ostrel_fail_setting(OSTREL_VERSION "${OSTREL_VERSION}"
    "it must be a semantic version such as 1.28.0 or 1.28.0-rc.1")
endif()
unset(_num)
unset(_ident)

string(LENGTH "${OSTREL_UPDATER_PUBKEY}" _len)
if(NOT _len EQUAL 152 OR NOT OSTREL_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  ostrel_fail_setting(OSTREL_UPDATER_PUBKEY "${OSTREL_UPDATER_PUBKEY}"
    "it must be the 152-character base64 text of a minisign public-key file (base64 -w0 key.pub)")
endif()
unset(_len)
