# Links of the SQL export benchmark (it needs the SQL access layer).
if(TARGET mysql_export_bench)
  target_link_libraries(mysql_export_bench PRIVATE pelorix_sql)
endif()
# The viewer benchmark drives the Qt table viewer.
if(TARGET viewer_bench)
  target_link_libraries(viewer_bench PRIVATE pelorix_ui Qt6::Widgets fmt::fmt)
endif()
# The bare libpq loops of the PostgreSQL export benchmark.
foreach(loop pgsql_row_loop pgsql_copy_loop)
  if(TARGET ${loop})
    target_link_libraries(${loop} PRIVATE PkgConfig::PQ)
  endif()
endforeach()
