#include "cli/influx_format.h"
#include "cli/mqtt_topics.h"
#include "cli/mqtt_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace vellumet;
using namespace vellumet::cli;

namespace {

QJsonObject parsed(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

std::map<std::string, std::string> byTopic(const std::vector<MqttMessage>& messages) {
    std::map<std::string, std::string> map;
    for (const MqttMessage& m : messages)
        map[m.topic] = m.payload;
    return map;
}

// Channel 1 complete, channel 2 without humidity, the rest without a sensor.
StationSnapshot twoChannels() {
    StationSnapshot s;
    s.came = static_cast<unsigned>(StationPart::CurrentReadings) |
             static_cast<unsigned>(StationPart::Identification);
    s.identText = "{ZP7421X@}";
    s.readings[0] = {21.5f, 40};
    s.readings[1] = {-3.2f, NO_VALUE};
    return s;
}

} // namespace

TEST(MqttUrl, ParsesWhatTheDocumentedFormAllows) {
    struct Case {
        const char* url;
        MqttTarget expected;
    };
    const Case cases[] = {
        {"mqtt://broker", {false, "", "broker", 1883, "vellumet"}},
        {"mqtts://broker", {true, "", "broker", 8883, "vellumet"}},
        {"MQTT://ha@broker.lan:1884/home/sensors/",
         {false, "ha", "broker.lan", 1884, "home/sensors"}},
        {"mqtt://a%40b@10.0.0.2/x", {false, "a@b", "10.0.0.2", 1883, "x"}},
        {"mqtts://[::1]:8884", {true, "", "::1", 8884, "vellumet"}},
        {"mqtt://[fe80::1]/", {false, "", "fe80::1", 1883, "vellumet"}},
    };
    for (const Case& c : cases) {
        const Result<MqttTarget> t = parseMqttUrl(c.url);
        ASSERT_TRUE(t) << c.url << ": " << t.error().text();
        EXPECT_EQ(*t, c.expected) << c.url;
    }
}

TEST(MqttUrl, RefusesWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"broker:1883", "expected mqtt://"},
        {"http://broker", "mqtt:// or mqtts://"},
        {"mqtt://user:secret@broker", "no password in the URL"},
        {"mqtt://@broker", "user name"},
        {"mqtt://", "host name is missing"},
        {"mqtt://:1883", "host name is missing"},
        {"mqtt://broker:", "port after ':' is missing"},
        {"mqtt://broker:0", "1 to 65535"},
        {"mqtt://broker:70000", "1 to 65535"},
        {"mqtt://broker:18x3", "1 to 65535"},
        {"mqtt://[::1", "closing ']'"},
        {"mqtt://broker/home/#", "wildcards"},
        {"mqtt://broker/a/+/b", "wildcards"},
        {"mqtt://broker/a//b", "empty level"},
        {"mqtt://bro ker", "host name holds"},
        {"mqtt://a%4@broker", "badly escaped"},
    };
    for (const auto& [url, reason] : cases) {
        const Result<MqttTarget> t = parseMqttUrl(url);
        ASSERT_FALSE(t) << url;
        EXPECT_EQ(t.code(), Errc::InvalidInput);
        EXPECT_NE(t.error().text().find(reason), std::string::npos) << t.error().text();
        EXPECT_EQ(t.error().text().find('\n'), std::string::npos);
    }
}

TEST(MqttTopics, StationNameIsTopicSafeAndPrefersTheSerial) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "{ZP7421X@}", "zp7421x"},
        {"205A3B7C4D", "{ZP7421X@}", "205a3b7c4d"},
        {"", "  KQ 7421 / rev.2 ", "kq_7421_rev_2"},
        {"ab+#/cd", "", "ab_cd"},
        {"", "", "station"},
        {"", "\xff\xfe", "station"},
        {"x-y_z", "", "x-y_z"},
    };
    for (const auto& [serial, ident, expected] : cases)
        EXPECT_EQ(stationTopicName(serial, ident), expected) << serial << '|' << ident;
    EXPECT_EQ(stationModel("{ZP7421X@}"), "ZP7421X");
    EXPECT_EQ(stationModel(""), "thermo-hygrometer");
}

TEST(MqttTopics, StateAndPlainValuesPerChannel) {
    const StationSnapshot s = twoChannels();
    const LiveRound live{s, "2026-12-06T10:53:07+01:00"};
    const MqttStation station{"home/sensors", "zp7421x", "ZP7421X"};
    const auto messages = byTopic(channelMessages(station, live));
    EXPECT_EQ(messages.size(), 8u * 5u);

    const QJsonObject one = parsed(messages.at("home/sensors/zp7421x/ch1/state"));
    EXPECT_EQ(one.value("time").toString(), "2026-12-06T10:53:07+01:00");
    EXPECT_DOUBLE_EQ(one.value("temperature").toDouble(), 21.5);
    EXPECT_EQ(one.value("humidity").toInt(), 40);
    EXPECT_DOUBLE_EQ(one.value("dewPoint").toDouble(),
                     std::round(channelDewPoint(s.readings[0]) * 10.0) / 10.0);
    EXPECT_TRUE(one.value("alarm").isNull()) << "no limits came: the alarm state is unknown";
    EXPECT_EQ(one.value("temperatureUnit").toString(), "°C");
    EXPECT_EQ(one.value("humidityUnit").toString(), "%");
    EXPECT_EQ(messages.at("home/sensors/zp7421x/ch1/temperature"), "21.5");
    EXPECT_EQ(messages.at("home/sensors/zp7421x/ch1/humidity"), "40");

    const QJsonObject two = parsed(messages.at("home/sensors/zp7421x/ch2/state"));
    EXPECT_DOUBLE_EQ(two.value("temperature").toDouble(), -3.2);
    EXPECT_TRUE(two.value("humidity").isNull());
    EXPECT_TRUE(two.value("dewPoint").isNull());
    EXPECT_EQ(messages.at("home/sensors/zp7421x/ch2/temperature"), "-3.2");
    // An empty retained payload clears the old value instead of leaving it standing.
    EXPECT_EQ(messages.at("home/sensors/zp7421x/ch2/humidity"), "");
    EXPECT_EQ(messages.at("home/sensors/zp7421x/ch8/temperature"), "");

    // A °F station still publishes °C.
    StationSnapshot f = s;
    f.settings[7] = 1;
    const auto inF = byTopic(channelMessages(station, LiveRound{f, live.time}));
    EXPECT_EQ(inF.at("home/sensors/zp7421x/ch1/temperature"), "21.5");
    EXPECT_EQ(availabilityTopic(station), "home/sensors/zp7421x/availability");
}

TEST(MqttTopics, DiscoveryConfigPerChannelAndValue) {
    const MqttStation station{"vellumet", "zp7421x", "ZP7421X"};
    std::vector<std::string> names(8);
    names[3] = "Cellar";
    const std::vector<MqttMessage> configs = discoveryMessages(station, names);
    ASSERT_EQ(configs.size(), 8u * 4u);
    const auto map = byTopic(configs);
    EXPECT_EQ(map.size(), configs.size()) << "every config has a topic of its own";

    struct Expected {
        const char* id;
        const char* name;
        const char* deviceClass;
        const char* unit;
        const char* templ;
    };
    const Expected cases[] = {
        {"vellumet_zp7421x_ch1_temperature", "CH1 Temperature", "temperature", "°C",
         "{{ value_json.temperature }}"},
        {"vellumet_zp7421x_ch4_humidity", "Cellar Humidity", "humidity", "%",
         "{{ value_json.humidity }}"},
        {"vellumet_zp7421x_ch8_dew_point", "CH8 Dew point", "temperature", "°C",
         "{{ value_json.dewPoint }}"},
        {"vellumet_zp7421x_ch4_alarm", "Cellar Alarm", "enum", "", "{{ value_json.alarm }}"},
    };
    for (const Expected& e : cases) {
        const std::string topic = std::string("homeassistant/sensor/") + e.id + "/config";
        ASSERT_TRUE(map.count(topic)) << topic;
        const QJsonObject c = parsed(map.at(topic));
        EXPECT_EQ(c.value("unique_id").toString(), e.id);
        EXPECT_EQ(c.value("name").toString(), e.name);
        EXPECT_EQ(c.value("device_class").toString(), e.deviceClass);
        EXPECT_EQ(c.value("unit_of_measurement").toString(), e.unit);
        EXPECT_EQ(c.value("state_class").toString(), *e.unit ? "measurement" : "");
        EXPECT_EQ(c.value("value_template").toString(), e.templ);
        const std::string channel = std::string(e.id).substr(17, 3);
        EXPECT_EQ(c.value("state_topic").toString().toStdString(),
                  "vellumet/zp7421x/" + channel + "/state");
        EXPECT_EQ(c.value("availability_topic").toString(), "vellumet/zp7421x/availability");
        const QJsonObject device = c.value("device").toObject();
        EXPECT_EQ(device.value("identifiers").toArray().first().toString(), "vellumet_zp7421x");
        EXPECT_EQ(device.value("model").toString(), "ZP7421X");
        EXPECT_TRUE(device.value("sw_version").toString().startsWith("Vellumet "));
        EXPECT_FALSE(device.value("name").toString().isEmpty());
    }
}

TEST(InfluxFormat, OneLinePerChannelWithValues) {
    StationSnapshot s = twoChannels();
    s.readings[2] = {NO_VALUE_F, 55};
    const LiveRound live{s, "2026-12-06T10:53:07+01:00"};
    const std::string lines = influxLines(live, "kq 7421,a=b", 1'765'014'787'000'000'123);
    const std::string dew = [&] {
        char t[16];
        std::snprintf(t, sizeof t, "%.1f", channelDewPoint(s.readings[0]));
        return std::string(t);
    }();
    EXPECT_EQ(lines,
              "vellumet,station=kq\\ 7421\\,a\\=b,channel=CH1 temperature=21.5,humidity=40.0,"
              "dew_point=" +
                  dew +
                  " 1765014787000000123\n"
                  "vellumet,station=kq\\ 7421\\,a\\=b,channel=CH2 temperature=-3.2 "
                  "1765014787000000123\n"
                  "vellumet,station=kq\\ 7421\\,a\\=b,channel=CH3 humidity=55.0 "
                  "1765014787000000123\n");
    EXPECT_EQ(influxLines(LiveRound{StationSnapshot{}, ""}, "x", 1), "")
        << "channels without any value give no line (a line needs a field)";
}
