// The run's character-set steps: the connection set, and the text
// conversion every table's copy takes.
#include <string_view>

#include "KOVIBDataPump.h"
#include "common/Text.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "pump/Run.h"
#include "pump/copy/TextConversion.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

void TKOVIBDataPump::applyConnectionCharSet(ib::TIBDatabase& database) const {
    if (connectionCharSet_.empty() || database.Connected()) return;
    database.Params.SetValue("lc_ctype", connectionCharSet_);
}

void TKOVIBDataPump::prepareCharSets() {
    run().Text.reset();
    run().Text = std::make_unique<TTextConversion>(source(), sourceCharSet_, replacementCharacter_);
    if (run().Text->ReplacesOutsideSet()) requireReplacementHeld();
}

void TKOVIBDataPump::requireReplacementHeld() {
    // Each text column read in the named set must take the replacement as
    // a character: NONE would keep its UTF-8 bytes among the set's own.
    const std::string& replacement = run().Text->Replacement();
    auto cannotHold = [&](const std::string& table, const std::string& column) {
        return ECheckError("The replacement character " + replacement + " is not a character of " +
                           run().Text->NamedSet()->Name + ", and target column " + table + "." +
                           column + " cannot hold it");
    };
    for (int k = 0; k < tableNames_.Count(); ++k) {
        ib::TIBSQL from(&source()), into(&target()), fits(&target());
        from.SQL.SetText(sql::SelectAll(tableNames_[k], source().SQLDialect()));
        into.SQL.SetText(sql::SelectAll(targetNames_[k], target().SQLDialect()));
        from.Prepare();
        into.Prepare();
        for (int i = 0; i < from.Current().Count(); ++i) {
            const ib::TIBXSQLVAR& column = from.Current()[i];
            const ib::TColumnType& type = column.Type();
            if (!IsCharacterText(type) || CharSetId(type) != kCharSetNone) continue;
            const ib::TIBXSQLVAR* receiving = into.Current().Find(column.Name());
            if (!receiving || !IsCharacterText(receiving->Type())) continue;
            if (CharSetId(receiving->Type()) == kCharSetNone)
                throw cannotHold(targetNames_[k], receiving->Name());
            // As its UTF-8 bytes: the target's connection set may lack it.
            fits.SQL.SetText(sql::CastToColumn(targetNames_[k], receiving->Name(),
                                               target().SQLDialect(), {"UTF8", 4, 1, false}));
            fits.Prepare();
            fits.Params()[0].SetAsText(replacement, kCharSetUtf8);
            try {
                ForEachRow(fits, [](ib::TIBSQL&) { return false; });
            } catch (const ib::EIBInterBaseError& e) {
                if (!e.IsConversionError()) throw;
                throw cannotHold(targetNames_[k], receiving->Name());
            }
        }
    }
}

}  // namespace pump
