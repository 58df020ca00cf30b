# The configuration object and its JSON document. Their sources are picked up
# by the library's own pattern; their tests form a target of their own. The
# failure tests replace the global allocator, so they run in their own binary.
wyst_test(TherapyConfigurationObjectTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/ObjectAndDocument/ConfigurationObjectTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/ObjectAndDocument/ConfigurationDocumentTests.cpp
  DEPS TherapyConfiguration UtilitiesTestSupport)

wyst_test(TherapyConfigurationObjectFailureTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/ObjectAndDocument/ConfigurationObjectFailureTests.cpp
  DEPS TherapyConfiguration)
