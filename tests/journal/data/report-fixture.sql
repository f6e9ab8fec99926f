-- Runs whose report is kept in report-fixture.html, the report of session 1 as it was made
-- when every output was read through the document reader; times are UTC.
INSERT INTO components(id, kind, path, size, modified_ms, sha256) VALUES (1, 'simulator', '', 0, 0, '');
INSERT INTO components(id, kind, path, size, modified_ms, sha256, name, version, vendor) VALUES (2, 'module', '/opt/his/libsettle.so', 4096, 1276592000000, 'abababababababababababababababababababababababababababababababab', '结算 <模块>', '1.2', 'A & B');
INSERT INTO sessions(id, started_us, ended_us, console_version, host_name, user_name, process_id, component_id, bytes) VALUES (1, 1276592823000000, 1276592883000000, '1.0.0', 'his-pc%8', 'zhang<san>', 4242, 1, 0);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (1, 1, 1, 'cmdDivide', '费用分解接口测试', 1, '------ 运行 1 ------', 1276592824001234, 1276592824901234, 'success', NULL, NULL, 1, 4);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (1, 1, 0, 1, '[]', 1276592824001334, 16, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
  <output>
    <devicestate>1</devicestate>
  </output>
</root>', '');
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (2, 1, 1, 3, '[]', 1276592824001387, 19, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
  <output>
    <ic>
      <ic_no>1101050000123456</ic_no>
      <cardno>K10518734</cardno>
      <personname>王建国</personname>
      <sex>男</sex>
      <birthday>19650512</birthday>
      <idcardno>110105196505123410</idcardno>
      <validdate>20301231</validdate>
    </ic>
    <basicinfo>
      <persontype>在职</persontype>
      <insurancetype>城镇职工基本医疗保险</insurancetype>
      <unitcode>0105003217</unitcode>
      <unitname>星河机械制造有限公司</unitname>
    </basicinfo>
    <personcount>356.80</personcount>
  </output>
</root>', '');
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (3, 1, 2, 4, '["<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"yes\" ?> <root version=\"2.003\" sender=\"Quilbex 1.0\"> <input>   <tradeinfo>     <curetype>11</curetype>     <illtype>0</illtype>     <feeno>xxxxx</feeno>   </tradeinfo>   <recipearray>     <recipe>       <diagnoseno>1</diagnoseno>       <recipeno>1</recipeno>       <recipedate>20080808</recipedate>       <diagnosename>啊</diagnosename>       <diagnosecode>01</diagnosecode>       <medicalrecord>阿斯顿</medicalrecord>       <sectioncode>01</sectioncode>       <sectionname>内科</sectionname>       <hissectionname>内科2</hissectionname>       <drid>0999</drid>       <drname>甲乙</drname>       <drlevel>医生职称</drlevel>       <recipetype>1</recipetype>     </recipe>   </recipearray>   <feeitemarray><feeitem  itemno=\"0\" recipeno=\"123\" hiscode=\"7117\" itemname=\"罗红霉素片\" itemtype=\"1\" unitprice=\"111.00\" count=\"6\" fee=\"666.00\" dose=\"010100\" specification=\"规格\"  unit=\"单位\" howtouse=\"01\" dosage=\"单次用量\" packaging=\"包装单位\"  minpackage=\"最小包装\" conversion=\"1\" days=\"1\"/>   </feeitemarray> </input> </root>"]', 1276592824001443, 402, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
  <output>
    <tradeinfo>
      <tradeno>011100030A261226000001</tradeno>
      <feeno>xxxxx</feeno>
      <curetype>11</curetype>
      <illtype>0</illtype>
      <tradedate>20261226</tradedate>
      <tradetime>003251</tradetime>
    </tradeinfo>
    <feeitemarray>
      <feeitem itemno="0" recipeno="123" hiscode="7117" itemname="罗红霉素片" itemtype="1" unitprice="111.00" count="6" fee="666.00"/>
    </feeitemarray>
    <sumpay>
      <feeall>666.00</feeall>
      <fundpay>399.60</fundpay>
      <personcountpay>266.40</personcountpay>
      <cashpay>0.00</cashpay>
    </sumpay>
    <personcount>356.80</personcount>
  </output>
</root>', '');
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (4, 1, 3, 2, '[]', 1276592824001882, 4, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
  <output>
    <devicestate>0</devicestate>
  </output>
</root>', '');
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (2, 1, 2, 'cmdGetCardInfo', '读卡测试 <&>', 1, '------ 运行 2 ------', 1276592825002468, 1276592825902468, 'success', NULL, NULL, 5, 7);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (5, 2, 0, 1, '[]', 1276592825002568, 12, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (6, 2, 1, 8, '[]', 1276592825002617, 1234, 1, '<?xml version="1.0" encoding="GBK"?>
<root>
  <state success="true"/>
  <output>
    <ic note="😀 ''">
      <ic_no>1101😀0500</ic_no>
      <personname>张三𠀀</personname>
    </ic>
  </output>
</root>
', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (7, 2, 2, 2, '[]', 1276592825003888, 7, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (3, 1, 3, 'cmdGetPersonInfo', '个人信息', 1, '------ 运行 3 ------', 1276592826003702, 1276592826903702, 'error', 'UnreadableOutput', '结果文档无法解析：Premature end of document.', 8, 10);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (8, 3, 0, 1, '[]', 1276592826003802, 9, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (9, 3, 1, 3, '[]', 1276592826003848, 15, 1, '<root><state success="true"/><output>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (10, 3, 2, 2, '[]', 1276592826003900, 5, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (4, 1, 4, 'cmdOpen', '空的输出', 1, '------ 运行 4 ------', 1276592827004936, 1276592827904936, 'error', 'UnreadableOutput', '结果文档无法解析：输出是空的，一个字符也没有', 11, 11);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (11, 4, 0, 1, '[]', 1276592827005036, 3, 1, '', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (5, 1, 5, 'cmdTrade', '标签不配', 1, '------ 运行 5 ------', 1276592828006170, 1276592828906170, 'error', 'UnreadableOutput', '结果文档无法解析', 12, 12);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (12, 5, 0, 5, '[]', 1276592828006270, 30, 1, '<root><state success="true"/><personcountaftersub>1</x></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (6, 1, 6, 'cmdTrade', '消息', 1, '------ 运行 6 ------', 1276592829007404, 1276592829907404, 'error', 'CheckFailed', '卡片已锁', 13, 13);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (13, 6, 0, 5, '[]', 1276592829007504, 40, 1, '<root><state success="false"><error no="3" info="卡片已锁 &lt;x&gt;"/><warning/></state></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (7, 1, 7, 'cmdTrade', '警告', 1, '------ 运行 7 ------', 1276592830008638, 1276592830908638, 'success', NULL, NULL, 14, 14);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (14, 7, 0, 5, '[]', 1276592830008738, 41, 1, '<root><state success="true"><warning no="7" info="余额不足"/><information no="8" info="i"/></state><personcountaftersub>12.50</personcountaftersub></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (8, 1, 8, 'cmdGetCardInfo', '失败的调用', 1, '------ 运行 8 ------', 1276592831009872, 1276592831909872, 'error', 'CallFailed', '读卡器没有响应', 15, 17);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (15, 8, 0, 1, '[]', 1276592831009972, 10, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (16, 8, 1, 8, '[]', 1276592831010019, 2000000, 0, NULL, '读卡器没有响应 <超时>');
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (17, 8, 2, 2, '[]', 1276592833010056, NULL, NULL, NULL, NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (9, 1, 9, 'cmdGetCardInfo', '没有返回', 1, '------ 运行 9 ------', 1276592832011106, 1276592832911106, 'success', NULL, NULL, 18, 19);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (18, 9, 0, 1, '[]', 1276592832011206, 10, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (19, 9, 1, 8, '[]', 1276592832011253, NULL, NULL, NULL, NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (10, 1, 10, 'cmdMedicareQuery', '查询', 1, '------ 运行 10 ------', 1276592833012340, 1276592833912340, 'success', NULL, NULL, 20, 20);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (20, 10, 0, 9, '["<?xml version=\"1.0\"?><input><q a=\"1\"/></input>"]', 1276592833012440, 25, 1, '<root><state success="true"/><!-- 注释 --><output><![CDATA[a<b]]>&amp;&#x4e2d;&#20013;</output></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (11, 1, 11, 'cmdRePrintInvoice', '重打', 1, '------ 运行 11 ------', 1276592834013574, 1276592834913574, 'success', NULL, NULL, 21, 22);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (21, 11, 0, 6, '["011100030A090115000014","xxxxxx"]', 1276592834013674, 33, 1, '<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (22, 11, 1, 7, '[""]', 1276592834013744, 21, 1, '<root version="2.003">
  <state success="true"/>
<output><tradeinfo><tradeno>1</tradeno><icno>2</icno></tradeinfo></output></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (12, 1, 12, 'cmdDivide', '各种写法', 1, '------ 运行 12 ------', 1276592835014808, 1276592835914808, 'success', NULL, NULL, 23, 23);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (23, 12, 0, 4, '["<a>1</a>"]', 1276592835014908, 402, 1, '<root  a = ''x>y"z'' b="it''s" >
	<state success="true" />
<output><tradeinfo><tradeno>0111<b/>00 03<c>0A</c></tradeno><feeno> ]] &gt; "q" </feeno><tradeno>second</tradeno></tradeinfo><feeitemarray><feeitem recipeno=''r&apos;1''/><feeitem recipeno=''r2''/></feeitemarray><empty></empty><selfclosed/><deep><d1><d2><d3>深</d3></d2></d1></deep></output></root >
', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (13, 1, 13, 'cmdDivide', '各种写法 2', 1, '------ 运行 13 ------', 1276592836016042, 1276592836916042, 'success', NULL, NULL, 24, 25);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (24, 13, 0, 4, '["<a x=\"1\" >t</a >"]', 1276592836016142, 403, 1, '<root  a = ''x>y"z'' b="it''s" >
	<state success="true" />
<output><tradeinfo><tradeno>0111<b/>00 03<c>0A</c></tradeno><feeno> ]] > "q" </feeno><tradeno>second</tradeno></tradeinfo><feeitemarray><feeitem recipeno=''r1''/><feeitem recipeno=''r2''/></feeitemarray><empty></empty><selfclosed/><deep><d1><d2><d3>深</d3></d2></d1></deep></output></root >
', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (25, 13, 1, 12, '["011100030A090308000007"]', 1276592836016582, 11, 1, '<root version="2.003">
  <state success="true"/>
<output><tradestate>1</tradestate></output></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (14, 1, 14, 'cmdOpen', '长的输出', 1, '------ 运行 14 ------', 1276592837017276, 1276592837917276, 'success', NULL, NULL, 26, 26);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (26, 14, 0, 1, '[]', 1276592837017376, 1500, 1, '<root version="2.003">
  <state success="true"/>
<output><devicestate v="值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值值">长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长</devicestate></output></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (15, 1, 15, 'cmdDivide', '缺少字段', 1, '------ 运行 15 ------', 1276592838018510, 1276592838918510, 'error', 'MissingNode', '结果文档中找不到元素 feeitemarray', 27, 28);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (27, 15, 0, 4, '["<a/>"]', 1276592838018610, 400, 1, '<root version="2.003">
  <state success="true"/>
<output><tradeinfo><tradeno>1</tradeno><feeno>2</feeno></tradeinfo></output></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (28, 15, 1, 2, '[]', 1276592838019047, 5, 1, '<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (16, 1, 16, 'cmdOpen', '名称空间', 1, '------ 运行 16 ------', 1276592839019744, 1276592839919744, 'success', NULL, NULL, 29, 32);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (29, 16, 0, 1, '[]', 1276592839019844, 5, 1, '<r:root xmlns:r="urn:x"><state success="true"/></r:root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (30, 16, 1, 2, '[]', 1276592839019886, 5, 1, '<root xmlns="urn:y"><state success="true"/></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (31, 16, 2, 1, '[]', 1276592839019928, 5, 1, '<root><state success="true"/></root>tail', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (32, 16, 3, 1, '[]', 1276592839019970, 5, 1, ' <?xml version="1.0"?><root><state success="true"/></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (17, 1, 17, 'cmdOther', '其他操作', 2, '------ 运行 17 ------', 1276592840020978, 1276592840920978, 'success', NULL, NULL, 33, 33);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (33, 17, 0, 10, '[]', 1276592840021078, 5, 1, '<root/>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (18, 1, 18, 'cmdOpen', '怪字符', 1, '------ 运行 18 ------', 1276592841022212, 1276592841922212, 'success', NULL, NULL, 34, 39);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (34, 18, 0, 1, '[]', 1276592841022312, 5, 1, '<root><state success="true"/><x></x></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (35, 18, 1, 1, '[]', 1276592841022354, 5, 1, '<root><p:state success="true"/></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (36, 18, 2, 1, '[]', 1276592841022396, 5, 1, '<!DOCTYPE root><root><state success="true"/></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (37, 18, 3, 1, '[]', 1276592841022438, 5, 1, '﻿<root><state success="true"/></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (38, 18, 4, 1, '[]', 1276592841022480, 5, 1, '<root><state success="true"/><x></x></root>', NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (39, 18, 5, 1, '[]', 1276592841022522, 5, 1, '<root><state success="true"/><x>ab</x></root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (19, 1, 19, 'cmdOpen', '空的运行', 1, '------ 运行 19 ------', 1276592842023446, 1276592842923446, 'error', 'CreationFailed', '无法创建组件', 40, 39);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (20, 1, 20, 'cmd%2', '占位 %1 与 %3 <%9>', 1, '------ 运行 20 ------', 1276592843024680, 1276592843924680, 'success', NULL, NULL, 40, 40);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (40, 20, 0, 1, '[]', 1276592843024780, 5, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
INSERT INTO runs(id, session_id, number, button, title, component_id, separator, started_us, ended_us, outcome, error_kind, error_description, first_call, last_call) VALUES (21, 1, 21, 'cmdOpen', '未结束的运行', 1, '------ 运行 21 ------', 1276592844025914, NULL, NULL, NULL, NULL, 41, NULL);
INSERT INTO calls(id, run_id, number, operation, arguments, started_us, duration_us, succeeded, output, description) VALUES (41, 21, 0, 1, '[]', 1276592844026014, 5, 1, '<?xml version="1.0" encoding="utf-16"?>
<root version="2.003">
  <state success="true"/>
</root>', NULL);
