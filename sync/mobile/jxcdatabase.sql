-- The template database of the phone exchange files (Data/jxcdatabase.db in the program folder).
-- Each download file gets empty copies of these tables; an upload file comes back with the same
-- tables. Column types only give SQLite its affinities: INTEGER keys and codes, REAL amounts,
-- TEXT for the rest ("Y"/"N" flags included).

CREATE TABLE AZ_ClientInfo (
  _ID INTEGER, SelfID TEXT, sClientCode TEXT, sClientName TEXT, sAddress TEXT, bIsActive TEXT,
  sLinkman TEXT, sMovePhone TEXT, sFaxNumber TEXT, sTelephone TEXT, sQQNumber TEXT, sEMail TEXT,
  sMemo TEXT, nPersonID INTEGER, nCompanyID INTEGER, bIsVendor TEXT, bIsCustomer TEXT, sBopomofo TEXT,
  InitReceiveTotal REAL, InitPayableTotal REAL, ReceiveTotal REAL, PayableTotal REAL);

CREATE TABLE AZ_PersonInfo (
  _ID INTEGER, SelfID TEXT, sPersonCode TEXT, sPersonName TEXT, sPersonPhone TEXT, nCompanyID INTEGER,
  nDeletionFlag INTEGER, sMail TEXT, sAddress TEXT, sBopomofo TEXT, sMemo TEXT, sPersonPass TEXT);

CREATE TABLE AZ_StockInfo (
  _ID INTEGER, SelfID TEXT, sStockCode TEXT, sStockName TEXT, sDescription TEXT, nPersonID INTEGER,
  nCompanyID INTEGER, sIsActive TEXT, sBopomofo TEXT);

CREATE TABLE AZ_StockWare (
  IsDownData TEXT, _ID INTEGER, nStockID INTEGER, nWareID INTEGER, sWareName TEXT, sBopomofo TEXT,
  nQuantity REAL, fCostPrice REAL, fCostTotal REAL, sIsActive TEXT, nPersonID INTEGER, nCompanyID INTEGER);

CREATE TABLE AZ_UserLimit (
  _id INTEGER, nCompanyID INTEGER, nPersonID INTEGER, nWindowID INTEGER, sWinCaption TEXT, sIsActive TEXT,
  nSortNo INTEGER);

CREATE TABLE AZ_WareMultiUnit (
  _ID INTEGER, nWareID INTEGER, sWareID TEXT, sUnitID TEXT, fUnitRate REAL, nUnitRowNumber INTEGER,
  fSalePrice REAL, fMinPrice REAL, fRetailPrice REAL, fBuyPrice REAL);

CREATE TABLE AZ_WareInfo (
  _ID INTEGER, SelfID TEXT, sWareName TEXT, sWareCode TEXT, sBarCode TEXT, sWareMemo TEXT,
  nWareClass INTEGER, nWareUnit INTEGER, nWareStatus INTEGER, fBuyPrice REAL, fSalePrice REAL,
  fShowPrice REAL, fMinPrice REAL, fRetailPrice REAL, nPersonID INTEGER, nCompanyID INTEGER,
  sBopomofo TEXT, nStockQty REAL, nStrictSerial INTEGER);

CREATE TABLE AZ_OtherInfo (
  _ID INTEGER, nFieldType INTEGER, nCompanyID INTEGER, SelfID TEXT, sFieldName TEXT, sFieldValue TEXT,
  sMemo TEXT, sIsActive TEXT);

-- The phone fills StockID, ClientID, PersonID and WareID with account-set keys where it knows
-- them, and the n... columns with its own row keys.
CREATE TABLE AZ_BillDetailAll (
  _ID INTEGER, BillID INTEGER, IsDownData TEXT, nCompanyID INTEGER, nBillType INTEGER,
  nStockDirection INTEGER, nStockID INTEGER, nDateTime INTEGER, nClientID INTEGER, nWareID INTEGER,
  sWareName TEXT, nWareUnit INTEGER, fUnitRate REAL, nWareQty REAL, fPrice REAL, fTotal REAL,
  fCostTotal REAL, nTrueStockID INTEGER, nPersonID INTEGER, sBillNumber TEXT, fDiscount REAL,
  fReceived REAL, fPriorTotal REAL, sMemo TEXT, sRefNo TEXT, sHeaderText TEXT, StockID TEXT,
  ClientID TEXT, PersonID TEXT, WareID TEXT, UnitNo INTEGER, UnitID TEXT, sSerialNo TEXT,
  nDeletionFlag INTEGER);
