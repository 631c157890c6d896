# Links of the SQL export benchmark (it needs the SQL access layer).
if(TARGET mysql_export_bench)
  target_link_libraries(mysql_export_bench PRIVATE pelorix_sql)
endif()
# The viewer benchmark drives the Qt table viewer.
if(TARGET viewer_bench)
  target_link_libraries(viewer_bench PRIVATE pelorix_ui Qt6::Widgets fmt::fmt)
endif()
# The bare libpq loop of the PostgreSQL export benchmark.
if(TARGET pgsql_row_loop)
  target_link_libraries(pgsql_row_loop PRIVATE PkgConfig::PQ)
endif()
