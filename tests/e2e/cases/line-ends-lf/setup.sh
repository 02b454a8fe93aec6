bash "$E2E_FIXTURES/line_ends.sh" lf
