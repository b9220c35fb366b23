# Read by ctest after the test programs have listed their tests: the gtest
# tests that measure wall time or the progress of other threads run alone
# (RUN_SERIAL), so that a loaded machine or the tests running beside them
# cannot make them fail. Add a test here when it asserts on elapsed time.
set(_tessaryn_serial_tests
  "^DiffBudget\\.WallLimitStopsAChainPromptly$"
  "^Tree\\.SharedDagsAreWalkedOncePerCall$"
  "^Walks\\.SharedDagsAreVisitedOncePerNode$"
  "^DagReaderBounds\\.(FloatPrecisions|SplicedSums)AreChargedAgainstTheInput$"
  "^LeanRender\\.SharedSubexpressionsAreRenderedOnce$"
  "^AcMatching\\.SearchIsBoundedAndPollsTheBudget$"
  "^EllipticValues\\.NearlySingularIntegrandsAreQuickAndExact$"
  "^EnginePushPop\\.NestedPushesHoldOneSavedStateEach$"
  "^EngineBudget\\.LongLoopsStopSoon"
  "^EngineStops\\.Deadline"
  "^PolyExpand\\.LimitsLeaveNodesWithLimitSteps$"
  "^Budgets\\.(StepAndWallLimitsRefuseThroughPythonFrames|CancelFromAnotherThreadStopsWork)$"
  "^Worker\\.CallsReuseIdleWorkersAndNeverQueue$"
  "^NumberTheory\\.Factorisation(PollsTheBudget|StopsOnTheWallClockWithinAPiece)$"
)
get_cmake_property(_tessaryn_vars VARIABLES)
foreach(_v IN LISTS _tessaryn_vars)
  if(NOT _v MATCHES "^test_.*_TESTS$")
    continue()
  endif()
  foreach(_t IN LISTS ${_v})
    foreach(_re IN LISTS _tessaryn_serial_tests)
      if(_t MATCHES "${_re}")
        set_tests_properties("${_t}" PROPERTIES RUN_SERIAL TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
