#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FbRef.h"
#include "XSQLDA.h"

namespace Firebird {
class IAttachment;
}

namespace ib {

class TIBDatabase;
class TIBTransaction;
namespace fb {
class Status;
}

// One SQL statement on a connection. Parameters are written as :NAME (or
// :"Quoted Name") and are numbered in the order their markers stand in the
// text; one name used twice is set once through ParamByName.
class TIBSQL {
public:
    // The statement's text as lines. Setting a new text discards the previous
    // preparation; reading it back gives every line followed by CR LF (the
    // form a log shows). The engine gets the text exactly as it was set: a
    // CHECK's source or a quoted name keeps its own line ends.
    class TSQLStrings {
    public:
        const std::string& Text() const noexcept { return text_; }
        void SetText(std::string_view text);
        int Count() const noexcept { return count_; }

    private:
        friend class TIBSQL;
        explicit TSQLStrings(TIBSQL& owner) : owner_(owner) {}
        TIBSQL& owner_;
        std::string given_;  // what the engine prepares
        std::string text_;   // the read-back form
        int count_ = 0;
    };

    TIBSQL();
    explicit TIBSQL(TIBDatabase* database);
    ~TIBSQL();
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    TSQLStrings SQL{*this};
    // When false the text goes to the engine as it is, so that :NAME can refer
    // to PSQL variables (EXECUTE BLOCK).
    bool ParamCheck = true;

    TIBDatabase* Database() const noexcept { return database_; }
    void SetDatabase(TIBDatabase* database);
    // The statement's own transaction, else its database's default one.
    TIBTransaction* Transaction() const noexcept;
    void SetTransaction(TIBTransaction* transaction) noexcept { transaction_ = transaction; }

    bool Prepared() const noexcept { return statement_ != nullptr; }
    void Prepare();
    // Executes (preparing first when needed). A query opens its result and
    // stands on the first row: Eof() at once when there is none.
    void ExecQuery();
    bool Eof() const noexcept { return eof_; }
    void Next();
    int RecordCount() const noexcept { return recordCount_; }
    // The rows the last executed INSERT, UPDATE or DELETE changed.
    std::int64_t RowsAffected();
    bool Open() const noexcept { return cursor_ != nullptr; }
    // Closes the open result; the preparation stays.
    void Close();
    // Drops the preparation; harmless when there is none.
    void FreeHandle() noexcept;

    TIBXSQLDA& Current() noexcept { return columns_; }
    TIBXSQLVAR& Fields(int i) { return columns_[i]; }
    // Raises EIBClientError when the result has no such column.
    TIBXSQLVAR& FieldByName(std::string_view name);
    TIBXSQLDA& Params() noexcept { return params_; }
    TIBXSQLVAR& ParamByName(std::string_view name);

    // Access-layer internals.
    Firebird::IAttachment* attachmentHandle() const;
    Firebird::ITransaction* transactionHandle() const;
    fb::Status& status() const noexcept { return *status_; }
    void forgetDatabase() noexcept;

private:
    void requirePrepared();

    TIBDatabase* database_ = nullptr;
    TIBTransaction* transaction_ = nullptr;
    std::unique_ptr<fb::Status> status_;
    fb::Ref<Firebird::IStatement> statement_;
    fb::Ref<Firebird::IResultSet> cursor_;
    TIBXSQLDA columns_{*this};
    TIBXSQLDA params_{*this};
    std::vector<std::string> paramNames_;
    bool isQuery_ = false;
    bool eof_ = true;
    int recordCount_ = 0;
};

}  // namespace ib
