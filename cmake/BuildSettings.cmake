# Every value that belongs to the service rather than to the code: hosts, certificate
# pins, the pins' end date and the update public key. This is the one place with their
# defaults; a build overrides them as cache variables (-DNUVRA_API_HOST=...), and the
# test build gives its own.

set(NUVRA_API_HOST "api.nuvratv.one" CACHE STRING "Host name of the service API (pinned HTTPS only)")
set(NUVRA_SITE_HOST "nuvratv.one" CACHE STRING "Host name of the service's web and download site")
# Two Base64 SHA-256 digests of SubjectPublicKeyInfo blocks, joined by one comma (89 bytes).
set(NUVRA_PINNED_SPKI_HASHES
    "S0kJAeSFbKa5+AAycz4KgrDYDMVK4Xh3zw+U9B4OqAo=,ObTRJgdtCv57kmDdWIbjHMXOkuY7LllhVs070bb//Fs="
    CACHE STRING "Certificate pins of the service API host")
# Ten decimal digits: Unix time (UTC) after which the pins are no longer checked.
set(NUVRA_PIN_EXPIRY "1830297600" CACHE STRING "End date of the pin policy, Unix seconds")
# One line of Base64 (152 characters) of the two-line Minisign public-key text.
set(NUVRA_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjcyQzIzNTg2QUU5RDMwMwpSV1FEMCtscVdDTXNKNjBORFZZd2VhRlpDdXVYajA3bzZBQVZsRlB1dEVNM0FUdVlDSlhVaVRqdAo="
    CACHE STRING "Minisign public key that update packages must be signed with")

# A test build may pin a key made for it instead, so that a test service over HTTPS can
# stand in for the API (the road test in tests/e2e); the key stays in the build folder.
option(NUVRA_TEST_SERVICE_PINS "Pin a key generated for this build's test service" OFF)
set(NUVRA_TEST_SERVICE_KEY "${PROJECT_BINARY_DIR}/test-service/api.key")
if(NUVRA_TEST_SERVICE_PINS)
  if(NOT EXISTS "${NUVRA_TEST_SERVICE_KEY}")
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/test-service")
    execute_process(
      COMMAND openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "${NUVRA_TEST_SERVICE_KEY}"
      RESULT_VARIABLE _key_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT _key_result EQUAL 0)
      message(FATAL_ERROR "could not make the test service key with openssl")
    endif()
  endif()
  execute_process(
    COMMAND sh -c "openssl pkey -in \"$1\" -pubout -outform DER | openssl dgst -sha256 -binary | base64" pin "${NUVRA_TEST_SERVICE_KEY}"
    OUTPUT_VARIABLE _test_pin OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _pin_result)
  if(NOT _pin_result EQUAL 0)
    message(FATAL_ERROR "could not compute the pin of the test service key")
  endif()
  # A plain variable: it shadows the cached pins for this configuration only.
  set(NUVRA_PINNED_SPKI_HASHES "${_test_pin},${_test_pin}")
endif()

string(LENGTH "${NUVRA_PINNED_SPKI_HASHES}" _pins_length)
if(NOT _pins_length EQUAL 89)
  message(FATAL_ERROR "NUVRA_PINNED_SPKI_HASHES must be 89 bytes: two 44-character pins and one comma")
endif()
string(LENGTH "${NUVRA_PIN_EXPIRY}" _expiry_length)
if(NOT _expiry_length EQUAL 10)
  message(FATAL_ERROR "NUVRA_PIN_EXPIRY must be exactly 10 characters")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
