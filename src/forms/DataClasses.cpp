// The data components, as the stored layouts name them.
#include "data/AdoCommand.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "forms/ClassRegistry.h"

namespace forms {

// Each Register call binds a class name used in stored layouts to its type. Each property name is
// bound to the setter that applies it, and enum and set names map to their values as listed.
void RegisterDataClasses(ClassRegistry& registry) {
  registry.Register<TADOConnection>("TADOConnection")
      .String("ConnectionString", &TADOConnection::SetConnectionString)
      .String("Provider", &TADOConnection::SetProvider)
      // Connecting waits until every property is set: Loaded() connects.
      .Bool("Connected", &TADOConnection::SetConnectOnLoad)
      .Bool("LoginPrompt", &TADOConnection::SetLoginPrompt)
      .Enum<TConnectMode>("Mode", &TADOConnection::SetMode,
                          {{"cmUnknown", cmUnknown},
                           {"cmRead", cmRead},
                           {"cmWrite", cmWrite},
                           {"cmReadWrite", cmReadWrite},
                           {"cmShareDenyRead", cmShareDenyRead},
                           {"cmShareDenyWrite", cmShareDenyWrite},
                           {"cmShareExclusive", cmShareExclusive},
                           {"cmShareDenyNone", cmShareDenyNone}})
      .Enum<TIsolationLevel>("IsolationLevel", &TADOConnection::SetIsolationLevel,
                             {{"ilUnspecified", ilUnspecified},
                              {"ilChaos", ilChaos},
                              {"ilReadUncommitted", ilReadUncommitted},
                              {"ilBrowse", ilBrowse},
                              {"ilCursorStability", ilCursorStability},
                              {"ilReadCommitted", ilReadCommitted},
                              {"ilRepeatableRead", ilRepeatableRead},
                              {"ilSerializable", ilSerializable},
                              {"ilIsolated", ilIsolated}});

  // Registered as abstract; it holds the Connection and CursorType properties that TADOQuery and
  // TADOTable inherit by naming it as their parent class.
  registry.RegisterAbstract<TCustomADODataSet>("TCustomADODataSet")
      .Reference<TADOConnection>("Connection", &TCustomADODataSet::SetConnection)
      .Enum<TCursorType>("CursorType", &TCustomADODataSet::SetCursorType,
                         {{"ctUnspecified", ctUnspecified},
                          {"ctOpenForwardOnly", ctOpenForwardOnly},
                          {"ctKeyset", ctKeyset},
                          {"ctDynamic", ctDynamic},
                          {"ctStatic", ctStatic}});
  // On top of the inherited properties, a query takes its SQL text and flags for parameter
  // checking, preparing and calculated fields.
  registry.Register<TADOQuery>("TADOQuery", "TCustomADODataSet")
      .String("SQL", &TADOQuery::SetSQL)
      .Bool("ParamCheck", &TADOQuery::SetParamCheck)
      .Bool("Prepared", &TADOQuery::SetPrepared)
      .Bool("AutoCalcFields", &TADOQuery::SetAutoCalcFields);
  // A table adds only its table name to the inherited Connection and CursorType.
  registry.Register<TADOTable>("TADOTable", "TCustomADODataSet")
      .String("TableName", &TADOTable::SetTableName);

  // A command names no parent class, so it declares its own Connection reference and has no
  // CursorType.
  registry.Register<TADOCommand>("TADOCommand")
      .Reference<TADOConnection>("Connection", &TADOCommand::SetConnection)
      .String("CommandText", &TADOCommand::SetCommandText)
      .Bool("ParamCheck", &TADOCommand::SetParamCheck)
      .Bool("Prepared", &TADOCommand::SetPrepared);

  // The DataSet property is typed as TDataSet, the dataset a grid reaches through
  // DataSource()->DataSet().
  registry.Register<TDataSource>("TDataSource")
      .Reference<TDataSet>("DataSet", &TDataSource::SetDataSet)
      .Bool("AutoEdit", &TDataSource::SetAutoEdit);
}

}  // namespace forms
