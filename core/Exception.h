#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The family every failure of the program travels as. The message is UTF-8
// text, shown to the user as it stands (plus the error box's full stop).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A silent failure: the message loop drops it without a word.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

class EWriteError : public Exception {
public:
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened for reading, with the system's error number
// where one says why (0 where none does).
class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string message, int systemError = 0) :
        Exception(std::move(message)), systemError_(systemError)
    {
    }
    int SystemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

// A read from an open file that failed.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// Bytes that are not a picture this program can read.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// The three ways a picture fails to read, as the reasons show them.
// Damaged: the bytes break their format's rules, or end too soon.
class EDamaged : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// Not supported: a format, or a kind of picture in a format, this program
// does not read.
class ENotSupported : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// Which limit a picture passed: its pixels, a row's width, or the memory
// reading it would hold.
enum class BudgetKind { Pixels, Width, Memory };

// Over the budget: a picture larger than the reader was allowed to take on.
class EOverBudget : public EInvalidGraphic {
public:
    explicit EOverBudget(std::string message, BudgetKind kind = BudgetKind::Pixels) :
        EInvalidGraphic(std::move(message)), kind_(kind)
    {
    }
    BudgetKind Kind() const noexcept { return kind_; }

private:
    BudgetKind kind_;
};

// The texts the raster and the BMP writer fail with.
inline constexpr const char* kScanLineOutOfRangeMessage = "スキャンライン のインデックスが範囲を越えました";
inline constexpr const char* kOutOfResourcesMessage = "システム リソースが足りません";
inline constexpr const char* kFileCreateErrorFormat = "ファイル %s を作成できません";
inline constexpr const char* kWriteErrorMessage = "ストリームへの書き込みエラー";
